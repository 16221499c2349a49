// Reads a CSV schedule away from the page: the text is split into rows and checked there, and only
// the rows and their faults come back.
import { newId } from '../id';
import { importTable, parseCsv, type ImportResult } from './spreadsheet';

self.onmessage = (event: MessageEvent<string>) => {
  let reply: { result: ImportResult } | { error: string };
  try {
    reply = { result: importTable(parseCsv(event.data), newId, { fromCsv: true }) };
  } catch (e) {
    reply = { error: e instanceof Error && e.message ? e.message : 'Unknown error' };
  }
  (self as unknown as Worker).postMessage(reply);
};
