// Reads a CSV or .xls schedule in a Web Worker (csv-reader.worker.ts), so a large file never holds up the page.
import type { ImportResult } from './spreadsheet';

export type SheetFile = { csv: string } | { xls: ArrayBuffer };

function readInWorker(file: SheetFile): Promise<ImportResult> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./csv-reader.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<{ result: ImportResult } | { error: string }>) => {
      worker.terminate();
      if ('result' in event.data) resolve(event.data.result);
      else reject(new Error(event.data.error));
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || 'Unknown error'));
    };
    worker.postMessage(file, 'xls' in file ? [file.xls] : []);
  });
}

export const readCsvInWorker = (text: string) => readInWorker({ csv: text });
export const readXlsInWorker = (bytes: ArrayBuffer) => readInWorker({ xls: bytes });
