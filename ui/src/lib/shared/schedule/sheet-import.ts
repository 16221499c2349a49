// A workbook's first sheet (as text) made into schedule rows: the sheet's own faults stop the import,
// its warnings come before those of the rows.
import { importTable, type ImportResult } from './spreadsheet';
import type { SheetText } from './workbook';

export function sheetImport(sheet: SheetText, newId: () => string): ImportResult {
  if (sheet.errors.length) return { rows: [], errors: sheet.errors, warnings: sheet.warnings };
  const read = importTable(sheet.table, newId);
  return { ...read, warnings: [...sheet.warnings, ...read.warnings] };
}
