import { invoke, type SaveFilter } from '$lib/desktop/bridge';
import { isDesktop, isMobile, isNativePlatform, resolveUrl } from '$lib/core/platform';
import { toast } from '$lib/shared/toast';
import { apiFetch } from './client';
import { joinBytes } from './form-body';

const FILTERS: Record<string, SaveFilter> = {
  csv: { name: 'CSV Files', extensions: ['csv'] },
  pdf: { name: 'PDF Documents', extensions: ['pdf'] },
  xlsx: { name: 'Excel Workbooks', extensions: ['xlsx'] },
  xls: { name: 'Excel Workbooks', extensions: ['xls'] },
  zip: { name: 'ZIP Archives', extensions: ['zip'] },
  png: { name: 'PNG Images', extensions: ['png'] },
  jpg: { name: 'JPEG Images', extensions: ['jpg', 'jpeg'] },
  json: { name: 'JSON Files', extensions: ['json'] },
  xml: { name: 'XML Files', extensions: ['xml'] },
};

/** The save dialog's file-type filter for a file name, chosen by its lower-cased extension. */
export function saveFilterFor(fileName: string): SaveFilter | null {
  const dot = fileName.lastIndexOf('.');
  if (dot < 0) return null;
  return FILTERS[fileName.slice(dot + 1).toLowerCase()] ?? null;
}

/** Base64 of the bytes, built in slices so large files do not overflow the argument list. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const slice = 0x8000;
  for (let i = 0; i < bytes.length; i += slice) binary += String.fromCharCode(...bytes.subarray(i, i + slice));
  return btoa(binary);
}

function clickDownloadLink(href: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = href;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/** The desktop's save dialog for a file name: the chosen path, or null when the dialog was cancelled. */
export async function chooseSavePath(fileName: string): Promise<string | null> {
  const filter = saveFilterFor(fileName);
  const path = await invoke('dialog.save', { defaultPath: fileName, filters: filter ? [filter] : [] });
  return typeof path === 'string' && path ? path : null;
}

/** How much of a file the page holds before handing it to the host. */
export const WRITE_PIECE_BYTES = 4 * 1024 * 1024;

/**
 * Writes a stream to the path just chosen in the save dialog, in pieces, so a large file is never held
 * whole in the page; the file appears at the path only once it is complete. A failure leaves nothing.
 */
export async function writeToChosenPath(path: string, stream: ReadableStream<Uint8Array>, onBytes?: (bytes: number) => void): Promise<void> {
  const reader = stream.getReader();
  let pending: Uint8Array[] = [];
  let held = 0;
  let started = false;
  const joined = () => {
    const bytes = joinBytes(pending);
    pending = [];
    held = 0;
    return bytes;
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pending.push(value);
      held += value.length;
      onBytes?.(value.length);
      if (held >= WRITE_PIECE_BYTES) {
        await invoke('fs.write_file', { path, data: toBase64(joined()), more: true });
        started = true;
      }
    }
    await invoke('fs.write_file', { path, data: toBase64(joined()) });
  } catch (error) {
    reader.cancel().catch(() => {});
    if (started) await invoke('fs.write_file', { path, discard: true }).catch(() => {});
    throw error;
  }
}

/**
 * Saves bytes under a file name: on the desktop through the host's save dialog (a cancelled dialog writes
 * nothing), on mobile into Documents/Downloads, in a browser as a download.
 */
export async function saveBlob(blob: Blob, fileName: string): Promise<void> {
  if (isDesktop()) {
    const path = await chooseSavePath(fileName);
    if (path) await writeToChosenPath(path, blob.stream());
    return;
  }
  if (isMobile()) {
    const shell = window.__VANOKU_MOBILE__;
    if (!shell?.writeDocument) throw new Error('Saving files is not available in this app version');
    await shell.writeDocument(`Downloads/${fileName}`, toBase64(new Uint8Array(await blob.arrayBuffer())));
    toast.success(`Saved to Documents/${fileName}`);
    return;
  }
  const url = URL.createObjectURL(blob);
  clickDownloadLink(url, fileName);
  // Released once the browser has taken the download over.
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Downloads a stored file from the service (with the session) and saves it under the file name. */
export async function downloadFile(pathOrUrl: string, fileName: string): Promise<void> {
  if (!isNativePlatform()) {
    clickDownloadLink(resolveUrl(pathOrUrl), fileName);
    return;
  }
  if (isDesktop()) {
    // The place first, then the bytes go straight there as they arrive.
    const path = await chooseSavePath(fileName);
    if (!path) return;
    const res = await apiFetch(pathOrUrl);
    if (!res.ok) throw new Error(`Download failed: ${res.status}`);
    await writeToChosenPath(path, res.body ?? new Blob([]).stream());
    return;
  }
  const res = await apiFetch(pathOrUrl);
  if (!res.ok) throw new Error(`Download failed: ${res.status}`);
  await saveBlob(await res.blob(), fileName);
}

/** A generated PDF document (such as a jsPDF document) that can hand out its bytes. */
export interface PdfDocument {
  output(type: 'arraybuffer'): ArrayBuffer;
}

export function savePdfDocument(doc: PdfDocument, fileName: string): Promise<void> {
  return saveBlob(new Blob([doc.output('arraybuffer')], { type: 'application/pdf' }), fileName);
}
