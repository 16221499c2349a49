import { apiFetch } from '$lib/api/client';
import { chooseSavePath, saveBlob, writeToChosenPath } from '$lib/api/files';
import { isDesktop } from '$lib/core/platform';

export const DOWNLOAD_FAILED = 'Failed to download file';

/**
 * Fetches a stored file with the session, reporting progress (percent, or -1 while the size is unknown),
 * and saves it under its name (the desktop's save dialog, a browser download).
 */
export async function downloadWithProgress(url: string, fileName: string, onProgress?: (percent: number) => void): Promise<void> {
  // On the desktop the place is chosen first and the bytes go straight there as they arrive.
  const desktopPath = isDesktop() ? await chooseSavePath(fileName) : null;
  if (isDesktop() && !desktopPath) return;
  const res = await apiFetch(url);
  if (!res.ok) throw new Error(DOWNLOAD_FAILED);
  const total = Number(res.headers.get('Content-Length')) || 0;
  if (desktopPath) {
    let received = 0;
    onProgress?.(total ? 0 : -1);
    await writeToChosenPath(desktopPath, res.body ?? new Blob([]).stream(), (n) => {
      received += n;
      if (total) onProgress?.(Math.min(100, (received / total) * 100));
    });
    onProgress?.(100);
    return;
  }
  const type = res.headers.get('Content-Type') ?? 'application/octet-stream';
  if (!res.body) {
    onProgress?.(-1);
    await saveBlob(await res.blob(), fileName);
    return;
  }
  const chunks: BlobPart[] = [];
  let received = 0;
  const reader = res.body.getReader();
  onProgress?.(total ? 0 : -1);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.byteLength;
    if (total) onProgress?.(Math.min(100, (received / total) * 100));
  }
  onProgress?.(100);
  await saveBlob(new Blob(chunks, { type }), fileName);
}

/** The bytes of a stored file for showing it from memory (previews on the desktop). */
export async function fetchObjectUrl(url: string): Promise<string> {
  const res = await apiFetch(url);
  if (!res.ok) throw new Error(`Preview failed: ${res.status}`);
  return URL.createObjectURL(await res.blob());
}

/**
 * The file name a `Content-Disposition` header gives: the UTF-8 `filename*` when it is readable, else the
 * quoted (or bare) `filename`; null when the header names none.
 */
export function attachmentName(header: string | null): string | null {
  if (!header) return null;
  const extended = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(header);
  if (extended) {
    try {
      return decodeURIComponent(extended[1].trim());
    } catch {
      // Not valid percent-encoding: the plain name below is used.
    }
  }
  const plain = /filename\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;\s]+))/i.exec(header);
  if (!plain) return null;
  return plain[1] !== undefined ? plain[1].replace(/\\(.)/g, '$1') : plain[2];
}

/** A download refused by the service, with its reason when it sent one. */
export class DownloadRefused extends Error {}

/**
 * Sends a JSON body and saves the file the service answers with (an archive or a combined PDF made for the
 * request), under the name its `Content-Disposition` gives, else `fallbackName`. On the desktop the bytes go
 * straight to the place chosen in the save dialog. Resolves false when the save dialog was cancelled.
 */
export async function downloadPosted(url: string, body: object, fallbackName: string): Promise<boolean> {
  const res = await apiFetch(url, { method: 'POST', body: JSON.stringify(body) });
  if (!res.ok) {
    const reply = (await res.json().catch(() => ({}))) as { error?: string; message?: string };
    throw new DownloadRefused(reply.error || reply.message || '');
  }
  const fileName = attachmentName(res.headers.get('Content-Disposition')) || fallbackName;
  if (isDesktop()) {
    const path = await chooseSavePath(fileName);
    if (!path) {
      await res.body?.cancel().catch(() => {});
      return false;
    }
    await writeToChosenPath(path, res.body ?? new Blob([]).stream());
    return true;
  }
  await saveBlob(await res.blob(), fileName);
  return true;
}
