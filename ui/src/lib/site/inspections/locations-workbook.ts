// The location tree as a styled .xlsx (or the template when the project has none yet), and a chosen
// spreadsheet read back as rows of text.
import { parseCsv } from '$lib/shared/schedule/spreadsheet';
import { readSheet } from '$lib/shared/schedule/workbook';
import { exportTable, TEMPLATE_TABLE, type LocationNode } from './locations';

export const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

/** The tree's workbook and its file name: "locations.xlsx", or "locations-template.xlsx" with no locations. */
export async function locationsWorkbook(locations: LocationNode[]): Promise<{ bytes: ArrayBuffer; fileName: string }> {
  const { default: ExcelJS } = await import('exceljs');
  const workbook = new ExcelJS.Workbook();
  const empty = locations.length === 0;
  const table = empty ? TEMPLATE_TABLE : exportTable(locations);
  const sheet = workbook.addWorksheet('Locations');
  sheet.columns = table[0].map(() => ({ width: empty ? 18 : 22 }));
  const header = sheet.addRow(table[0]);
  header.eachCell((cell) => {
    cell.font = { bold: true, color: { argb: 'FFFFFFFF' } };
    cell.fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FF366092' } };
    cell.alignment = { horizontal: 'center' };
  });
  for (const row of table.slice(1)) sheet.addRow(row);
  return { bytes: (await workbook.xlsx.writeBuffer()) as ArrayBuffer, fileName: empty ? 'locations-template.xlsx' : 'locations.xlsx' };
}

/** A chosen file's rows (header first); an error instead for files that are not spreadsheets. */
export async function readLocationsFile(file: File): Promise<{ table: string[][] } | { error: string }> {
  const name = file.name.toLowerCase();
  if (name.endsWith('.csv')) return { table: parseCsv(await file.text()) };
  if (name.endsWith('.xlsx')) {
    const sheet = await readSheet(await file.arrayBuffer());
    return sheet.errors.length ? { error: sheet.errors.join(', ') } : { table: sheet.table };
  }
  return { error: 'Please select an Excel (.xlsx) or CSV (.csv) file' };
}
