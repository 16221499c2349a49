// The cashflow's exports: "Cashflow.csv", "Cashflow.xlsx" (sheet "Cashflow", plain numbers) and
// "Cashflow.pdf" (A4 landscape, amounts without decimals).
import { saveBlob, savePdfDocument } from '$lib/api/files';
import { cashflowCsv, cents, exportRows, type CashflowItem } from './cashflow';

export function saveCsv(items: CashflowItem[], months: string[], withProject: boolean): Promise<void> {
  return saveBlob(new Blob(['\uFEFF', cashflowCsv(items, months, withProject)], { type: 'text/csv;charset=utf-8' }), 'Cashflow.csv');
}

/** The workbook's bytes: the same rows as the CSV, the amounts as numbers. */
export async function workbookBytes(items: CashflowItem[], months: string[], withProject: boolean): Promise<ArrayBuffer> {
  const { default: ExcelJS } = await import('exceljs');
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet('Cashflow');
  const { header, rows } = exportRows(items, months, withProject);
  const firstAmount = header.length - months.length;
  sheet.addRow(header).font = { bold: true };
  for (const r of rows) sheet.addRow(r.map((v, i) => (i >= firstAmount && v !== '' ? cents(v) / 100 : v)));
  return (await workbook.xlsx.writeBuffer()) as ArrayBuffer;
}

export async function saveExcel(items: CashflowItem[], months: string[], withProject: boolean): Promise<void> {
  const bytes = await workbookBytes(items, months, withProject);
  await saveBlob(new Blob([bytes], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }), 'Cashflow.xlsx');
}

export async function savePdf(items: CashflowItem[], months: string[], withProject: boolean): Promise<void> {
  const [{ jsPDF }, { autoTable }] = await Promise.all([import('jspdf'), import('jspdf-autotable')]);
  const doc = new jsPDF({ orientation: 'landscape', format: 'a4' });
  doc.setFontSize(14);
  doc.text('Cashflow', 14, 14);
  const { header, rows } = exportRows(items, months, withProject);
  const firstAmount = header.length - months.length;
  autoTable(doc, {
    startY: 20,
    head: [header],
    body: rows.map((r) => r.map((v, i) => (i >= firstAmount && v !== '' ? Math.round(cents(v) / 100).toLocaleString('en-AU') : v))),
    styles: { fontSize: 7, cellPadding: 1.5 },
    headStyles: { fillColor: [71, 85, 105], textColor: 255 },
  });
  await savePdfDocument(doc, 'Cashflow.pdf');
}
