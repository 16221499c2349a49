/**
 * A form as the bytes of a multipart/form-data body. The desktop transport hands bodies to the host as
 * bytes, and the web view cannot read back a Request whose form holds files ("Unable to read form data
 * blob"), so the form is encoded here, each file read as a Blob.
 */
import { joinBytes } from './bytes';

export interface EncodedForm {
  bytes: Uint8Array;
  contentType: string;
}

/** Names and file names as browsers send them: quotes and line breaks escaped. */
function quoted(value: string): string {
  return `"${value.replace(/\r\n|\r|\n/g, '%0D%0A').replace(/"/g, '%22')}"`;
}

export function randomBoundary(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `----VanokuFormBoundary${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

/** A file's bytes a slice at a time. */
export async function* blobPieces(blob: Blob, pieceBytes: number): AsyncGenerator<Uint8Array> {
  for (let at = 0; at < blob.size; at += pieceBytes) yield new Uint8Array(await blob.slice(at, at + pieceBytes).arrayBuffer());
}

export function formContentType(boundary: string): string {
  return `multipart/form-data; boundary=${boundary}`;
}

// The texts around a form's values; the pieces and the length are both made from them.
const fieldText = (boundary: string, name: string, value: string) =>
  `--${boundary}\r\nContent-Disposition: form-data; name=${quoted(name)}\r\n\r\n${value.replace(/\r?\n/g, '\r\n')}\r\n`;
const fileHead = (boundary: string, name: string, file: File) =>
  `--${boundary}\r\nContent-Disposition: form-data; name=${quoted(name)}; filename=${quoted(file.name)}\r\nContent-Type: ${file.type || 'application/octet-stream'}\r\n\r\n`;
const FILE_END = '\r\n';
const closing = (boundary: string) => `--${boundary}--\r\n`;

/**
 * The body of a form in pieces of about `pieceBytes` at most: the parts' headers and fields as text, each
 * file read a slice at a time, so a large file is never held whole.
 */
export async function* formDataPieces(form: FormData, boundary: string, pieceBytes = 4 * 1024 * 1024): AsyncGenerator<Uint8Array> {
  const encoder = new TextEncoder();
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') {
      yield encoder.encode(fieldText(boundary, name, value));
      continue;
    }
    yield encoder.encode(fileHead(boundary, name, value));
    yield* blobPieces(value, pieceBytes);
    yield encoder.encode(FILE_END);
  }
  yield encoder.encode(closing(boundary));
}

/** The length in bytes of the body `formDataPieces` makes, known before a byte of it is read. */
export function formDataLength(form: FormData, boundary: string): number {
  const encoder = new TextEncoder();
  let length = encoder.encode(closing(boundary)).length;
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') length += encoder.encode(fieldText(boundary, name, value)).length;
    else length += encoder.encode(fileHead(boundary, name, value) + FILE_END).length + value.size;
  }
  return length;
}

/** The whole body of a form at once (for small forms). */
export async function encodeFormData(form: FormData, boundary = randomBoundary()): Promise<EncodedForm> {
  const pieces: Uint8Array[] = [];
  for await (const piece of formDataPieces(form, boundary)) pieces.push(piece);
  return { bytes: joinBytes(pieces), contentType: formContentType(boundary) };
}
