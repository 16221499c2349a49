// The desktop transport of apiFetch: requests travel through the host's HTTP client (its
// cookie jar holds the session), and reply bodies stream back in chunks.
import { getBridge, type VanokuBridge } from '$lib/desktop/bridge';
import { BRIDGE_PIECE_BYTES, fromBase64, inRuns, toBase64 } from './bytes';
import { blobPieces, formContentType, formDataLength, formDataPieces, randomBoundary } from './form-body';

/** Statuses whose replies have no body. */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const CANCELLED = 'Request cancelled';

interface SendReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function host(): VanokuBridge {
  const bridge = getBridge();
  if (!bridge) throw new Error('The desktop host is not available');
  return bridge;
}

/** Sends a request through the host. The signal cancels it until its body has been read. */
export async function desktopFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw new Error(CANCELLED);
  const bridge = host();
  // The Request object completes the headers and the body bytes. A form is encoded here, since the web
  // view cannot read back a form that holds files. A form or a file goes to the host in pieces while it
  // is being sent, each written once the host has room, so neither the page nor the host ever holds a
  // large file whole.
  const form = init.body instanceof FormData ? init.body : null;
  const blob = init.body instanceof Blob ? init.body : null;
  const boundary = form ? randomBoundary() : '';
  const pieces = form ? formDataPieces(form, boundary, BRIDGE_PIECE_BYTES) : blob ? blobPieces(blob, BRIDGE_PIECE_BYTES) : null;
  const bodyLength = form ? formDataLength(form, boundary) : blob ? blob.size : 0;
  const request = new Request(url, { ...init, body: pieces ? null : init.body, signal: undefined });
  if (form) request.headers.set('Content-Type', formContentType(boundary));
  else if (blob?.type && !request.headers.has('Content-Type')) request.headers.set('Content-Type', blob.type);
  const bytes = pieces || init.body == null ? null : new Uint8Array(await request.arrayBuffer());
  const rid = (await bridge.invoke('http.prepare', {
    method: request.method,
    url: request.url,
    headers: [...request.headers.entries()],
    ...(bytes && bytes.length > 0 ? { body: toBase64(bytes) } : {}),
    ...(pieces ? { bodyLength } : {}),
  })) as number;

  const release = () => void bridge.invoke('http.cancel', { rid }).catch(() => {});
  if (signal?.aborted) {
    release();
    throw new Error(CANCELLED);
  }
  signal?.addEventListener('abort', release, { once: true });
  const done = () => signal?.removeEventListener('abort', release);

  let answered = false;
  let writeError: unknown = null;
  const sending = bridge.invoke('http.send', { rid }).finally(() => (answered = true));
  if (pieces) {
    void (async () => {
      try {
        for await (const run of inRuns(pieces)) {
          if (signal?.aborted || answered) return;
          await bridge.invoke('http.write_body', { rid, data: toBase64(run) });
        }
      } catch (error) {
        // A service that answers before taking the whole body ends the writes: its answer counts.
        // A file that cannot be read ends the request with that failure.
        if (answered) return;
        writeError = error;
        release();
      }
    })();
  }

  let reply: SendReply;
  try {
    reply = (await sending) as SendReply;
  } catch (error) {
    done();
    if (signal?.aborted) throw new Error(CANCELLED);
    throw writeError ?? error;
  }

  let body: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(reply.status)) {
    done();
    void bridge.invoke('http.cancel_body', { rid }).catch(() => {});
  } else {
    body = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const chunk = fromBase64((await bridge.invoke('http.read_body', { rid })) as string);
          // The last byte is a flag: 1 ends the body, anything else follows a piece of it.
          if (chunk[chunk.length - 1] === 1) {
            done();
            controller.close();
          } else {
            controller.enqueue(chunk.subarray(0, chunk.length - 1));
          }
        } catch (error) {
          done();
          void bridge.invoke('http.cancel_body', { rid }).catch(() => {});
          controller.error(signal?.aborted ? new Error(CANCELLED) : error);
        }
      },
      cancel() {
        done();
        void bridge.invoke('http.cancel_body', { rid }).catch(() => {});
      },
    });
  }
  const response = new Response(body, { status: reply.status, statusText: reply.statusText, headers: reply.headers });
  Object.defineProperty(response, 'url', { value: reply.url });
  return response;
}
