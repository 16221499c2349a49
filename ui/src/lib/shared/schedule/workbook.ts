// Writing a schedule as a styled .xlsx and reading the first sheet of a workbook as rows of text.
import type { Workbook } from 'exceljs';
import type { ScheduleRow } from './rows';
import { columnWidths, exportRows, headerRow, HEADER_FILL, SHEET_NAME, type SheetOptions } from './spreadsheet';

/** The most data rows an import reads. */
export const MAX_IMPORT_ROWS = 10000;

async function newWorkbook(): Promise<Workbook> {
  const { default: ExcelJS } = await import('exceljs');
  return new ExcelJS.Workbook();
}

/** The schedule (or the template when it is empty) as .xlsx bytes. */
export async function scheduleWorkbook(rows: ScheduleRow[], options: SheetOptions): Promise<ArrayBuffer> {
  const workbook = await newWorkbook();
  const sheet = workbook.addWorksheet(SHEET_NAME, { views: [{ state: 'frozen', ySplit: 1 }] });
  sheet.columns = columnWidths(options).map((width) => ({ width }));
  const header = sheet.addRow(headerRow(options));
  header.eachCell((cell) => {
    cell.font = { bold: true, color: { argb: 'FFFFFFFF' } };
    cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: `FF${HEADER_FILL}` } };
    cell.alignment = { horizontal: 'center', vertical: 'middle' };
  });
  for (const row of exportRows(rows, options)) sheet.addRow(row);
  return (await workbook.xlsx.writeBuffer()) as ArrayBuffer;
}

export interface SheetText {
  table: string[][];
  /** Faults that stop the import, each naming its row and column. */
  errors: string[];
  /** What the import did that the user should know (a formula's value used). */
  warnings: string[];
}

const columnName = (n: number) => {
  let s = '';
  for (let c = n; c > 0; c = Math.floor((c - 1) / 26)) s = String.fromCharCode(65 + ((c - 1) % 26)) + s;
  return s;
};

/** The first worksheet's cells as shown (formatted text). Merged cells and oversized sheets are refused. */
export async function readSheet(bytes: ArrayBuffer): Promise<SheetText> {
  const workbook = await newWorkbook();
  await workbook.xlsx.load(bytes);
  const sheet = workbook.worksheets[0];
  if (!sheet) return { table: [], errors: ['Excel file must contain at least one worksheet'], warnings: [] };
  const errors: string[] = [];
  const warnings: string[] = [];
  if (sheet.rowCount - 1 > MAX_IMPORT_ROWS) {
    errors.push(`The sheet has ${sheet.rowCount - 1} data rows; at most ${MAX_IMPORT_ROWS} can be imported.`);
    return { table: [], errors, warnings };
  }
  const merges = (sheet.model as { merges?: string[] }).merges ?? [];
  for (const range of merges) errors.push(`Cells ${range} are merged; unmerge them before importing.`);
  const table: string[][] = [];
  // The sheet works its column count out from every row each time it is asked: ask once.
  const columns = sheet.columnCount;
  sheet.eachRow({ includeEmpty: true }, (row, rowNumber) => {
    const cells: string[] = [];
    for (let c = 1; c <= columns; c++) {
      const cell = row.getCell(c);
      if (cell.formula) warnings.push(`Row ${rowNumber}, column ${columnName(c)}: the formula's value ${cell.text} is used.`);
      // A merged range's other cells repeat nothing: only its master cell holds the value.
      cells.push(cell.isMerged && cell.master !== cell ? '' : (cell.text ?? ''));
    }
    table[rowNumber - 1] = cells;
  });
  for (let i = 0; i < table.length; i++) table[i] ??= [];
  return { table, errors, warnings };
}
