import { invoke, type SaveFilter } from '$lib/desktop/bridge';
import { isDesktop, isMobile, isNativePlatform, resolveUrl } from '$lib/core/platform';
import { toast } from '$lib/shared/toast';
import { apiFetch } from './client';
import { BRIDGE_PIECE_BYTES, inRuns, toBase64 } from './bytes';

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

/**
 * Writes a stream to the path just chosen in the save dialog, in pieces, so a large file is never held
 * whole in the page; the file appears at the path only once it is complete. A failure leaves nothing.
 */
export async function writeToChosenPath(path: string, stream: ReadableStream<Uint8Array>, onBytes?: (bytes: number) => void): Promise<void> {
  let started = false;
  let rest: Uint8Array = new Uint8Array();
  try {
    for await (const run of inRuns(piecesOf(stream, onBytes))) {
      if (run.length < BRIDGE_PIECE_BYTES) {
        rest = run;
        break;
      }
      await invoke('fs.write_file', { path, data: toBase64(run), more: true });
      started = true;
    }
    await invoke('fs.write_file', { path, data: toBase64(rest) });
  } catch (error) {
    if (started) await invoke('fs.write_file', { path, discard: true }).catch(() => {});
    throw error;
  }
}

/** A stream's pieces as they arrive; leaving early cancels the stream. */
async function* piecesOf(stream: ReadableStream<Uint8Array>, onBytes?: (bytes: number) => void): AsyncGenerator<Uint8Array> {
  const reader = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      onBytes?.(value.length);
      yield value;
    }
  } finally {
    reader.cancel().catch(() => {});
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
