/** Bytes between the page and the desktop host, which carries them in bridge messages as Base64. */

/** How much the page hands to the host in one message when a body or a file goes in pieces. */
export const BRIDGE_PIECE_BYTES = 4 * 1024 * 1024;

/** Base64 of the bytes, built in slices so large files do not overflow the argument list. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** The engine's own decoder where it has one. */
const decodeBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64?.bind(Uint8Array);

export function fromBase64(text: string): Uint8Array {
  if (decodeBase64) return decodeBase64(text);
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/** Pieces of bytes as one array. */
export function joinBytes(pieces: Uint8Array[]): Uint8Array {
  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

/** Pieces gathered into runs of at least `size` bytes, then the rest (when there is any) as a shorter run. */
export async function* inRuns(pieces: AsyncIterable<Uint8Array>, size = BRIDGE_PIECE_BYTES): AsyncGenerator<Uint8Array> {
  let run: Uint8Array[] = [];
  let held = 0;
  for await (const piece of pieces) {
    run.push(piece);
    held += piece.length;
    if (held >= size) {
      yield joinBytes(run);
      run = [];
      held = 0;
    }
  }
  if (held > 0) yield joinBytes(run);
}
