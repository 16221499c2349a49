// Reads a CSV or .xls schedule away from the page: the file is turned into rows and checked there, and
// only the rows and their faults come back.
import { newId } from '../id';
import type { SheetFile } from './csv-reader';
import { sheetImport } from './sheet-import';
import { importTable, parseCsv, type ImportResult } from './spreadsheet';
import { readXls } from './xls';

self.onmessage = (event: MessageEvent<SheetFile>) => {
  let reply: { result: ImportResult } | { error: string };
  try {
    const file = event.data;
    reply = { result: 'csv' in file ? importTable(parseCsv(file.csv), newId, { fromCsv: true }) : sheetImport(readXls(file.xls), newId) };
  } catch (e) {
    reply = { error: e instanceof Error && e.message ? e.message : 'Unknown error' };
  }
  (self as unknown as Worker).postMessage(reply);
};
