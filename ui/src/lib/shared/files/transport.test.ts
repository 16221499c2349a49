// The send path in a browser, over a scripted XMLHttpRequest: what each answer of the service does.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MULTIPART_THRESHOLD, PART_SIZE } from './keys';
import { sendFile } from './transport';

interface Sent {
  method: string;
  url: string;
  body: unknown;
}
type Answer = { status: number; statusText?: string; headers?: Record<string, string>; body?: string } | 'network';

let sent: Sent[] = [];
let answer: (req: Sent) => Answer;

class ScriptedRequest {
  status = 0;
  statusText = '';
  responseText = '';
  withCredentials = false;
  upload: { onprogress: ((e: { loaded: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  private method = '';
  private url = '';
  private headers: Record<string, string> = {};
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader() {}
  getResponseHeader(name: string) {
    return this.headers[name.toLowerCase()] ?? null;
  }
  abort() {
    this.onabort?.();
  }
  send(body: unknown) {
    const req = { method: this.method, url: this.url, body };
    sent.push(req);
    const a = answer(req);
    queueMicrotask(() => {
      if (a === 'network') return this.onerror?.();
      const size = body instanceof Blob ? body.size : 0;
      this.upload.onprogress?.({ loaded: size / 2 });
      this.status = a.status;
      this.statusText = a.statusText ?? '';
      this.responseText = a.body ?? '';
      this.headers = Object.fromEntries(Object.entries(a.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
      this.onload?.();
    });
  }
}

// A file of the given size without holding its bytes.
function bigFile(size: number): File {
  const f = new File([], 'model.ifc', { type: 'application/ifc' });
  Object.defineProperty(f, 'size', { value: size });
  Object.defineProperty(f, 'slice', { value: (start: number, end: number) => new Blob([new Uint8Array(Math.min(end - start, 16))]) });
  return f;
}

const owner = { key: 'models/m.ifc', organisationId: 'o1', projectId: 'p1' };
const started = (parts: number) => ({
  status: 200,
  body: JSON.stringify({
    success: true,
    uploadId: 'u1',
    parts: Array.from({ length: parts }, (_, i) => ({ partNumber: i + 1, presignedUrl: `/api/files/multipart/u1/${i + 1}?s` })),
  }),
});

beforeEach(() => {
  sent = [];
  (globalThis as { XMLHttpRequest?: unknown }).XMLHttpRequest = ScriptedRequest;
});
afterEach(() => {
  delete (globalThis as { XMLHttpRequest?: unknown }).XMLHttpRequest;
});

describe('sending a file', () => {
  it('sends a file below the threshold in one request with its key, type and owner', async () => {
    answer = () => ({ status: 200, body: '{"success":true,"documentId":"d1"}' });
    const file = new File(['hello'], 'Site plan.pdf', { type: '' });
    expect(await sendFile(file, owner)).toMatchObject({ documentId: 'd1' });
    expect(sent).toHaveLength(1);
    const url = new URL(sent[0].url, 'http://x');
    expect(url.pathname).toBe('/api/files/storage');
    expect(Object.fromEntries(url.searchParams)).toEqual({ key: 'models/m.ifc', contentType: 'application/pdf', projectId: 'p1', organisationId: 'o1' });
    expect((sent[0].body as FormData).get('file')).toBeInstanceOf(File);
  });

  it('sends parts in order, reports progress over the whole file and completes with every tag', async () => {
    let n = 0;
    answer = (req) =>
      req.url.endsWith('presigned-multipart-url') ? started(5)
        : req.method === 'PUT' ? { status: 200, headers: { ETag: `"e${++n}"` } }
          : { status: 200, body: '{"success":true,"documentId":"d9"}' };
    const progress: number[] = [];
    const result = await sendFile(bigFile(MULTIPART_THRESHOLD), { ...owner, onProgress: (p) => progress.push(p.percent) });
    expect(result.documentId).toBe('d9');
    expect(sent.map((s) => s.method)).toEqual(['POST', 'PUT', 'PUT', 'PUT', 'PUT', 'PUT', 'POST']);
    expect(JSON.parse(sent[0].body as string)).toMatchObject({ fileSize: MULTIPART_THRESHOLD, partCount: 5 });
    const done = JSON.parse(sent[6].body as string);
    expect(done.parts).toEqual([1, 2, 3, 4, 5].map((i) => ({ partNumber: i, etag: `"e${i}"` })));
    expect(done).toMatchObject({ uploadId: 'u1', contentLength: MULTIPART_THRESHOLD, fileName: 'model.ifc' });
    expect(progress).toContain(20);
    expect(progress.at(-1)).toBe(100);
    expect([...progress].sort((a, b) => a - b)).toEqual(progress);
  });

  it.each<[string, Answer, string]>([
    ['a part answered without an ETag', { status: 200 }, 'Upload failed: part 1 was not acknowledged'],
    ['a refused part', { status: 403, body: '{"success":false,"error":"This upload address is not valid or has expired."}' }, 'This upload address is not valid or has expired.'],
    ['a network failure', 'network', 'Network error during upload'],
  ])('%s fails the upload and aborts it', async (_, partAnswer, message) => {
    answer = (req) => (req.url.endsWith('presigned-multipart-url') ? started(5) : req.method === 'PUT' ? partAnswer : { status: 200, body: '{}' });
    await expect(sendFile(bigFile(5 * PART_SIZE), owner)).rejects.toThrow(message);
    expect(sent.map((s) => s.url)).toEqual(['/api/files/presigned-multipart-url', '/api/files/multipart/u1/1?s', '/api/files/abort-multipart-upload']);
  });

  it.each<[Answer, string]>([
    [{ status: 403, body: '{"success":false,"error":"Storage limit exceeded"}' }, 'Storage limit exceeded'],
    [{ status: 403, body: '' }, 'Storage limit exceeded'],
    [{ status: 500, statusText: 'Internal Server Error', body: 'oops' }, 'Upload failed: Internal Server Error'],
    [{ status: 200, body: 'not json' }, 'Failed to parse response'],
    ['network', 'Network error during upload'],
  ])('answer %j fails with "%s"', async (a, message) => {
    answer = () => a;
    await expect(sendFile(new File(['x'], 'a.txt'), owner)).rejects.toThrow(message);
  });

  it('a cancelled send says so', async () => {
    const controller = new AbortController();
    controller.abort();
    answer = () => ({ status: 200, body: '{}' });
    await expect(sendFile(new File(['x'], 'a.txt'), { ...owner, signal: controller.signal })).rejects.toThrow('Upload cancelled');
  });
});
