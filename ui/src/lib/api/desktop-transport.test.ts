import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopFetch } from './desktop-transport';

// The page side of the desktop transport against a stand-in for the host's http.* operations (the real
// host is driven by the desktop end-to-end tests): what it sends, and how it reads replies.
interface Reply {
  status: number;
  pieces: string[];
}

function fakeHost(reply: Reply) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const pieces = [...reply.pieces];
  let hold: Promise<void> | null = null;
  let cancelled = false;
  // Like the service, the host answers a send once the whole declared body has been written.
  let declared = 0;
  let written = 0;
  let bodyTaken = () => {};
  const whole = new Promise<void>((r) => (bodyTaken = r));
  const bytes = (text: string, flag: number) => btoa(text + String.fromCharCode(flag));
  const invoke = async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    switch (cmd) {
      case 'http.prepare':
        declared = Number(args.bodyLength ?? 0);
        if (!declared) bodyTaken();
        return 7;
      case 'http.write_body':
        written += atob(args.data as string).length;
        if (written > declared) throw new Error('more than the declared bodyLength');
        if (written === declared) bodyTaken();
        return null;
      case 'http.send':
        await whole;
        return { status: reply.status, statusText: '', url: args.url, headers: [['content-type', 'text/plain']], rid: 7 };
      case 'http.cancel':
        cancelled = true;
        return null;
      case 'http.read_body':
        if (hold) await hold;
        // The host ends a cancelled request's reads with an error of its own.
        if (cancelled) throw new Error('transfer closed');
        return pieces.length ? bytes(pieces.shift()!, 0) : bytes('', 1);
      default:
        return null;
    }
  };
  return { bridge: { platform: 'desktop', invoke, listen: () => () => {} }, calls, holdReads: (p: Promise<void>) => (hold = p) };
}

let host: ReturnType<typeof fakeHost>;
const use = (reply: Reply) => {
  host = fakeHost(reply);
  vi.stubGlobal('window', { __VANOKU__: host.bridge });
};
beforeEach(() => use({ status: 200, pieces: [] }));
afterEach(() => vi.unstubAllGlobals());
const commands = () => host.calls.map((c) => c.cmd);

describe('desktopFetch', () => {
  it('reads a body piece by piece until the end flag', async () => {
    use({ status: 200, pieces: ['Slab ', 'pour'] });
    const res = await desktopFetch('https://service.example.test/api/items', { method: 'GET' });
    expect(await res.text()).toBe('Slab pour');
    expect(commands().filter((c) => c === 'http.read_body')).toHaveLength(3);
  });

  it('gives a 204 reply no body and frees the host side of it without reading', async () => {
    use({ status: 204, pieces: [] });
    const res = await desktopFetch('https://service.example.test/api/items/1', { method: 'DELETE' });
    expect(res.status).toBe(204);
    expect(res.body).toBeNull();
    expect(commands()).toEqual(['http.prepare', 'http.send', 'http.cancel_body']);
  });

  it('sends a form with a file as multipart bytes with its boundary, in pieces of a length declared at prepare', async () => {
    const form = new FormData();
    form.append('content', 'See drawing');
    form.append('files', new File(['A-101 rev C'], 'a-101.txt', { type: 'text/plain' }));
    await desktopFetch('https://service.example.test/api/upload', { method: 'POST', body: form });
    const prepared = host.calls[0].args as { headers: [string, string][]; body?: string };
    const type = prepared.headers.find(([name]) => name.toLowerCase() === 'content-type')![1];
    expect(type).toMatch(/^multipart\/form-data; boundary=/);
    // The body follows in pieces while the request is being sent.
    expect(prepared.body).toBeUndefined();
    expect(commands().indexOf('http.send')).toBeLessThan(commands().indexOf('http.write_body'));
    const body = host.calls.filter((c) => c.cmd === 'http.write_body').map((c) => atob(c.args.data as string)).join('');
    expect(body.length).toBe((prepared as { bodyLength?: number }).bodyLength);
    const sent = await new Response(new Blob([Uint8Array.from(body, (c) => c.charCodeAt(0))]), { headers: { 'content-type': type } }).formData();
    expect(sent.get('content')).toBe('See drawing');
    expect(await (sent.get('files') as File).text()).toBe('A-101 rev C');
  });

  it('sends a file body (a part of a large upload) in pieces with its content type', async () => {
    const part = new Blob([new Uint8Array(9 * 1024 * 1024).map((_, i) => i % 7)]);
    await desktopFetch('https://service.example.test/api/files/multipart/u1/1', {
      method: 'PUT',
      body: part,
      headers: { 'Content-Type': 'application/octet-stream' },
    });
    const prepared = host.calls[0].args as { headers: [string, string][]; body?: string; bodyLength?: number };
    expect(prepared.body).toBeUndefined();
    expect(prepared.bodyLength).toBe(part.size);
    expect(prepared.headers).toContainEqual(['content-type', 'application/octet-stream']);
    const writes = host.calls.filter((c) => c.cmd === 'http.write_body').map((c) => Buffer.from(c.args.data as string, 'base64'));
    expect(writes.length).toBe(3);
    expect(Buffer.concat(writes).equals(Buffer.from(await part.arrayBuffer()))).toBe(true);
  });

  it('sends a form whose field texts are not ASCII with the byte length it declared', async () => {
    const form = new FormData();
    form.append('content', 'Schalung für Ebene 2 — prüfen ✓');
    form.append('files', new File(['x'], 'Zeichnung Ü.pdf'));
    await desktopFetch('https://service.example.test/api/upload', { method: 'POST', body: form });
    const writes = host.calls.filter((c) => c.cmd === 'http.write_body').map((c) => Buffer.from(c.args.data as string, 'base64'));
    expect(Buffer.concat(writes).length).toBe((host.calls[0].args as { bodyLength?: number }).bodyLength);
  });

  it('fails a body read with "Request cancelled" when aborted part-way', async () => {
    use({ status: 200, pieces: ['first', 'second'] });
    const controller = new AbortController();
    const res = await desktopFetch('https://service.example.test/api/big', { method: 'GET', signal: controller.signal });
    const reader = res.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('first');
    let release!: () => void;
    host.holdReads(new Promise<void>((r) => (release = r)));
    const next = reader.read();
    controller.abort();
    expect(commands()).toContain('http.cancel');
    release();
    await expect(next).rejects.toThrow('Request cancelled');
  });
});
