import { apiFetch } from './client';

// Sending changes to the service and reading its reply envelope.

export interface Reply {
  success?: boolean;
  error?: string;
  message?: string;
  form?: { errors?: Record<string, string[]> };
  [key: string]: unknown;
}

export interface Sent {
  ok: boolean;
  status: number;
  statusText: string;
  reply: Reply;
  /** The reply could not be read as JSON. */
  unreadable: boolean;
}

/** Sends a JSON body (or form data) and reads the envelope; ok only when the status is OK and `success` is true. */
export async function send(method: 'POST' | 'PUT' | 'PATCH' | 'DELETE', path: string, body?: object | FormData): Promise<Sent> {
  const res = await apiFetch(path, {
    method,
    body: body instanceof FormData ? body : body ? JSON.stringify(body) : undefined,
  });
  let reply: Reply = {};
  let unreadable = false;
  try {
    reply = (await res.json()) as Reply;
  } catch {
    unreadable = true;
  }
  return { ok: res.ok && reply.success === true, status: res.status, statusText: res.statusText, reply, unreadable };
}

/** The reply's own text, else the caller's fallback. */
export function failureText(sent: Pick<Sent, 'reply'> | null, fallback: string): string {
  return sent?.reply.error || sent?.reply.message || fallback;
}

/** GET of a JSON envelope without failing the page; null on any failure. */
export async function getJson<T = Reply>(path: string, signal?: AbortSignal): Promise<T | null> {
  try {
    const res = await apiFetch(path, { headers: { Accept: 'application/json' }, signal });
    if (!res.ok) return null;
    const body = await res.json();
    return body?.success === true ? (body as T) : null;
  } catch {
    return null;
  }
}
