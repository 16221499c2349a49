import { apiFetch } from '$lib/api/client';
import { isNativePlatform, resolveUrl } from '$lib/core/platform';
import { contentTypeOf, partCount, partRange, usesMultipart } from './keys';

/** Progress of a send: percent from 0 to 100, or -1 when the transport cannot tell; bytes per second when known. */
export interface UploadProgress {
  percent: number;
  bytesPerSecond?: number;
}

export interface SendOptions {
  key: string;
  organisationId: string;
  projectId?: string | null;
  /** Defaults to the file's own type, else the one of its extension. */
  contentType?: string;
  onProgress?: (progress: UploadProgress) => void;
  signal?: AbortSignal;
}

/** What the service answers for a stored file. */
export interface StoredFile {
  documentId: string;
  key?: string;
  document?: DocumentFile;
  [member: string]: unknown;
}

export interface DocumentFile {
  id: string;
  organisationId: string;
  projectId: string | null;
  fileName: string;
  storageKey: string;
  contentType: string;
  contentLength: number;
  thumbnailStorageKey: string | null;
  hasThumbnail: boolean;
  thumbnailGeneratedAt: string | null;
  dateCreated: string;
}

export const UPLOAD_CANCELLED = 'Upload cancelled';
export const NETWORK_ERROR = 'Network error during upload';
export const PARSE_ERROR = 'Failed to parse response';
export const STORAGE_LIMIT = 'Storage limit exceeded';

/** A reply of the low-level send: status, one header and the body text. */
interface Reply {
  status: number;
  statusText: string;
  header(name: string): string | null;
  text: string;
}

interface RequestOptions {
  headers?: Record<string, string>;
  /** Bytes sent so far; reported only where the transport can tell. */
  onSent?: (loaded: number) => void;
  signal?: AbortSignal;
}

/**
 * Sends one request body with progress. In a browser this is XMLHttpRequest, which reports the bytes
 * sent; in the desktop and mobile shells the request goes through the API client (the host's HTTP client),
 * which reports nothing until the answer arrives.
 */
function request(method: string, url: string, body: XMLHttpRequestBodyInit, options: RequestOptions = {}): Promise<Reply> {
  if (options.signal?.aborted) return Promise.reject(new Error(UPLOAD_CANCELLED));
  if (isNativePlatform()) return nativeRequest(method, url, body, options);
  return new Promise<Reply>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(method, resolveUrl(url));
    xhr.withCredentials = true;
    for (const [name, value] of Object.entries(options.headers ?? {})) xhr.setRequestHeader(name, value);
    const onAbort = () => xhr.abort();
    options.signal?.addEventListener('abort', onAbort, { once: true });
    const done = () => options.signal?.removeEventListener('abort', onAbort);
    if (options.onSent) xhr.upload.onprogress = (e) => options.onSent!(e.loaded);
    xhr.onload = () => {
      done();
      resolve({ status: xhr.status, statusText: xhr.statusText, header: (n) => xhr.getResponseHeader(n), text: xhr.responseText });
    };
    xhr.onerror = () => {
      done();
      reject(new Error(NETWORK_ERROR));
    };
    xhr.onabort = () => {
      done();
      reject(new Error(UPLOAD_CANCELLED));
    };
    xhr.send(body);
  });
}

async function nativeRequest(method: string, url: string, body: XMLHttpRequestBodyInit, options: RequestOptions): Promise<Reply> {
  let res: Response;
  try {
    res = await apiFetch(url, { method, body: body as BodyInit, headers: options.headers, signal: options.signal });
  } catch (cause) {
    if (options.signal?.aborted) throw new Error(UPLOAD_CANCELLED);
    console.error('[upload] request failed', cause);
    throw new Error(NETWORK_ERROR);
  }
  const text = await res.text();
  return { status: res.status, statusText: res.statusText, header: (n) => res.headers.get(n), text };
}

function isOk(status: number): boolean {
  return status >= 200 && status < 300;
}

function errorOf(text: string): string | undefined {
  try {
    const body = JSON.parse(text) as { error?: unknown; message?: unknown };
    if (typeof body.error === 'string' && body.error) return body.error;
    if (typeof body.message === 'string' && body.message) return body.message;
  } catch {
    // not JSON: the caller's own text
  }
  return undefined;
}

/** The failure text of a reply that is not OK. */
function failure(reply: Reply): Error {
  if (reply.status === 403) return new Error(errorOf(reply.text) ?? STORAGE_LIMIT);
  return new Error(errorOf(reply.text) ?? `Upload failed: ${reply.statusText || reply.status}`);
}

function parsed<T>(reply: Reply): T {
  if (!isOk(reply.status)) throw failure(reply);
  try {
    return JSON.parse(reply.text) as T;
  } catch {
    throw new Error(PARSE_ERROR);
  }
}

function query(values: Record<string, string | null | undefined>): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(values)) if (value) params.set(name, value);
  return params.toString();
}

/**
 * Sends a file to storage under a key, for a project (or an organisation): in one request below the
 * multipart threshold, otherwise in parts straight to the addresses the service hands out. Answers the
 * service's JSON (with `documentId`) or fails with a message a page can show.
 */
export function sendFile(file: File, options: SendOptions): Promise<StoredFile> {
  return usesMultipart(file.size) ? sendInParts(file, options) : sendWhole(file, options);
}

async function sendWhole(file: File, options: SendOptions): Promise<StoredFile> {
  const contentType = options.contentType ?? contentTypeOf(file);
  const form = new FormData();
  form.append('file', file, file.name);
  const url = `/api/files/storage?${query({ key: options.key, contentType, projectId: options.projectId, organisationId: options.organisationId })}`;
  const native = isNativePlatform();
  if (native) options.onProgress?.({ percent: -1 });
  let previous = { at: Date.now(), bytes: 0 };
  let speed: number | undefined;
  const reply = await request('POST', url, form, {
    signal: options.signal,
    onSent: native
      ? undefined
      : (loaded) => {
          const now = Date.now();
          if (now > previous.at) {
            speed = ((loaded - previous.bytes) * 1000) / (now - previous.at);
            previous = { at: now, bytes: loaded };
          }
          options.onProgress?.({ percent: file.size ? Math.min(100, (loaded / file.size) * 100) : 100, bytesPerSecond: speed });
        },
  });
  const result = parsed<StoredFile>(reply);
  options.onProgress?.({ percent: 100 });
  return result;
}

interface PartAddress {
  partNumber: number;
  presignedUrl: string;
}

async function postJson<T>(url: string, body: unknown): Promise<T> {
  return parsed<T>(await request('POST', url, JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } }));
}

async function sendInParts(file: File, options: SendOptions): Promise<StoredFile> {
  const contentType = options.contentType ?? contentTypeOf(file);
  const owner = { projectId: options.projectId ?? null, organisationId: options.organisationId };
  const started = await postJson<{ uploadId: string; parts: PartAddress[] }>('/api/files/presigned-multipart-url', {
    key: options.key,
    contentType,
    fileSize: file.size,
    partCount: partCount(file.size),
    ...owner,
  });
  const finished: { partNumber: number; etag: string }[] = [];
  let sentBefore = 0;
  try {
    // One part at a time, in the order the service lists them.
    for (const part of started.parts) {
      const [start, end] = partRange(part.partNumber, file.size);
      const report = (loaded: number) =>
        options.onProgress?.({ percent: Math.min(100, ((sentBefore + loaded) / file.size) * 100) });
      const reply = await request('PUT', part.presignedUrl, file.slice(start, end), {
        headers: { 'Content-Type': 'application/octet-stream' },
        signal: options.signal,
        onSent: report,
      });
      const etag = reply.header('ETag');
      if (reply.status !== 200 && reply.status !== 204) throw failure(reply);
      if (!etag) throw new Error(`Upload failed: part ${part.partNumber} was not acknowledged`);
      finished.push({ partNumber: part.partNumber, etag });
      sentBefore += end - start;
      report(0);
    }
  } catch (cause) {
    // The parts already stored are dropped with the upload; failing to say so changes nothing for the caller.
    postJson('/api/files/abort-multipart-upload', { uploadId: started.uploadId }).catch(() => undefined);
    throw cause;
  }
  return postJson<StoredFile>('/api/files/complete-multipart-upload', {
    uploadId: started.uploadId,
    key: options.key,
    parts: finished,
    ...owner,
    fileName: file.name,
    contentType,
    contentLength: file.size,
  });
}
