import { saveBlob, savePdfDocument } from '$lib/api/files';
import { formatDate } from '../dates';
import { csvBlob, exportText } from './csv';

/** What an export writes: the headings and each filtered row's values, in the visible columns' order. */
export interface ExportData {
  headings: string[];
  rows: unknown[][];
}

const PDF_CELL_LIMIT = 50;

export function exportCsv(data: ExportData, fileName: string): Promise<void> {
  return saveBlob(csvBlob(data.headings, data.rows.map((r) => r.map(exportText))), `${fileName}.csv`);
}

/** A PDF cell: the value's text cut to 50 characters followed by "...". */
export function pdfCell(value: unknown): string {
  const text = exportText(value);
  return text.length > PDF_CELL_LIMIT ? `${text.slice(0, PDF_CELL_LIMIT)}...` : text;
}

/**
 * A landscape PDF: the title (16 pt at 14, 14) when given, the generation date and the row count
 * (9 pt grey), then the rows as a grid in 8 pt with dark headers.
 */
export async function exportPdf(data: ExportData, fileName: string, title?: string): Promise<void> {
  const [{ jsPDF }, { autoTable }] = await Promise.all([import('jspdf'), import('jspdf-autotable')]);
  const doc = new jsPDF({ orientation: 'landscape' });
  let y = 14;
  if (title) {
    doc.setFontSize(16);
    doc.text(title, 14, y);
    y += 8;
  }
  doc.setFontSize(9);
  doc.setTextColor(100);
  doc.text(`Generated ${formatDate(new Date())}`, 14, y);
  const count = data.rows.length;
  doc.text(`${count} ${count === 1 ? 'row' : 'rows'}`, doc.internal.pageSize.getWidth() - 14, y, { align: 'right' });
  doc.setTextColor(0);
  autoTable(doc, {
    startY: y + 4,
    head: [data.headings],
    body: data.rows.map((r) => r.map(pdfCell)),
    theme: 'grid',
    styles: { fontSize: 8, cellPadding: 2 },
    headStyles: { fillColor: [51, 51, 51], textColor: 255, fontStyle: 'bold' },
  });
  await savePdfDocument(doc, `${fileName}.pdf`);
}
