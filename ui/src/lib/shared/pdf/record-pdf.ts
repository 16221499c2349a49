// The PDF of a record (minutes, a claim, a permit, an inspection…): a header, blocks of label/value pairs,
// paragraphs, tables, signature lines and page numbers, laid out top to bottom on A4 in millimetres.
// jsPDF and its table plug-in are loaded on first use.
import type { jsPDF } from 'jspdf';
import type { CellInput } from 'jspdf-autotable';
import { savePdfDocument } from '$lib/api/files';

export const PDF_MARGIN = 14;
/** The band over a table's title, and the fill of its column headings. */
const TITLE_FILL: [number, number, number] = [70, 70, 70];
const HEAD_FILL: [number, number, number] = [51, 51, 51];

/** A table cell: text, or text spanning several columns. */
export type PdfCell = string | { content: string; colSpan: number };

export interface PdfTable {
  /** A band over the column headings ("2.1 Structural", "Attendees"). */
  title?: string;
  columns: string[];
  rows: PdfCell[][];
  /** Font size of the rows (8 unless given). */
  fontSize?: number;
  /** A table without rows is left out unless this line is to be printed in its place. */
  emptyText?: string;
}

export interface PdfSignature {
  /** What the signature stands for: "Issued by", "Approved". */
  label: string;
  name?: string | null;
  date?: string | null;
  /** The drawn signature (a PNG or JPEG data address), placed over the line. */
  image?: string | null;
}

/** A picture of a record (a photo), fitted into its box; `data` null prints "(image unavailable)". */
export interface PdfImage {
  data: string | null;
  caption?: string;
  /** The picture's own size in pixels, to keep its proportions. */
  width?: number;
  height?: number;
}

export interface RecordPdf {
  readonly doc: jsPDF;
  /** The height written so far on the current page. */
  readonly y: number;
  /** The project line (grey), the address under it, the record's number (18 pt) and its title (14 pt). */
  header(h: { project?: string | null; address?: string | null; number: string; title: string }): RecordPdf;
  /** Lines of "Label: value", a second pair on the same line at half width; a pair without a value is left out. */
  keyValues(rows: ([string, string | null | undefined] | [string, string | null | undefined, string, string | null | undefined])[]): RecordPdf;
  /** A bold heading and the wrapped text (nothing when the text is empty). */
  paragraph(heading: string, text: string | null | undefined): RecordPdf;
  /** A table; one without rows is left out (or its `emptyText` printed). */
  table(t: PdfTable): RecordPdf;
  /** Signature lines side by side: a rule to sign on (the drawn signature over it), the label, the name and date under it. */
  signatures(lines: PdfSignature[]): RecordPdf;
  /** Pictures in rows of `perRow` boxes of `boxWidth` × `boxHeight` mm, each scaled into its box with its caption under it. */
  images(list: PdfImage[], box?: { perRow?: number; boxWidth?: number; boxHeight?: number }): RecordPdf;
  /** "Page n of N" at the foot of every page; call once, when everything is written. */
  numberPages(): RecordPdf;
  save(fileName: string): Promise<void>;
  bytes(): ArrayBuffer;
}

/** The characters a file name may not hold replaced by "-". */
export function pdfFileName(name: string): string {
  return `${name}.pdf`.replace(/[\\/:*?"<>|]/g, '-');
}

export async function recordPdf(orientation: 'portrait' | 'landscape' = 'portrait'): Promise<RecordPdf> {
  const [{ jsPDF }, { autoTable }] = await Promise.all([import('jspdf'), import('jspdf-autotable')]);
  const doc = new jsPDF({ orientation, unit: 'mm', format: 'a4' });
  const width = doc.internal.pageSize.getWidth();
  const height = doc.internal.pageSize.getHeight();
  const half = width / 2;
  let y = 15;

  /** Room for `needed` mm more on this page, else a new page. */
  const room = (needed: number) => {
    if (y + needed > height - PDF_MARGIN - 6) {
      doc.addPage();
      y = PDF_MARGIN + 4;
    }
  };
  const lastTableEnd = () => (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY;

  const pdf: RecordPdf = {
    doc,
    get y() {
      return y;
    },
    header({ project, address, number, title }) {
      if (project) doc.setFontSize(10).setTextColor(120).text(`Project: ${project}`, PDF_MARGIN, y);
      doc.setTextColor(0);
      if (address) doc.setFontSize(9).text(address, PDF_MARGIN, (y += 5));
      doc.setFontSize(18).text(number, PDF_MARGIN, (y += 9));
      doc.setFontSize(14).text(title, PDF_MARGIN, (y += 7));
      y += 3;
      return pdf;
    },
    keyValues(rows) {
      doc.setFontSize(10);
      for (const [label, value, label2, value2] of rows) {
        const left = value ? `${label}: ${value}` : null;
        const right = label2 && value2 ? `${label2}: ${value2}` : null;
        if (!left && !right) continue;
        room(5);
        y += 5;
        if (left) doc.text(left, PDF_MARGIN, y);
        if (right) doc.text(right, left ? half : PDF_MARGIN, y);
      }
      return pdf;
    },
    paragraph(heading, text) {
      if (!text?.trim()) return pdf;
      room(12);
      doc.setFontSize(10).setFont('helvetica', 'bold').text(heading, PDF_MARGIN, (y += 8));
      doc.setFont('helvetica', 'normal');
      for (const line of doc.splitTextToSize(text, width - 2 * PDF_MARGIN) as string[]) {
        room(4.5);
        doc.text(line, PDF_MARGIN, (y += 4.5));
      }
      return pdf;
    },
    table({ title, columns, rows, fontSize = 8, emptyText }) {
      if (rows.length === 0) {
        if (emptyText) {
          room(10);
          doc.setFontSize(9).setTextColor(100).text(emptyText, PDF_MARGIN, (y += 8));
          doc.setTextColor(0);
        }
        return pdf;
      }
      const head: CellInput[][] = [columns];
      if (title) head.unshift([{ content: title, colSpan: columns.length, styles: { fillColor: TITLE_FILL } }]);
      autoTable(doc, {
        startY: y + 6,
        margin: { left: PDF_MARGIN, right: PDF_MARGIN, bottom: PDF_MARGIN + 6 },
        head,
        body: rows,
        styles: { fontSize },
        headStyles: { fillColor: HEAD_FILL },
      });
      y = lastTableEnd();
      return pdf;
    },
    signatures(lines) {
      if (lines.length === 0) return pdf;
      room(30);
      const gap = 8;
      const each = (width - 2 * PDF_MARGIN - gap * (lines.length - 1)) / lines.length;
      y += 20;
      lines.forEach((s, i) => {
        const x = PDF_MARGIN + i * (each + gap);
        if (s.image) {
          const format = s.image.startsWith('data:image/jpeg') ? 'JPEG' : 'PNG';
          doc.addImage(s.image, format, x, y - 17, Math.min(each, 50), 16);
        }
        doc.setDrawColor(0).line(x, y, x + each, y);
        doc.setFontSize(9).setFont('helvetica', 'bold').text(s.label, x, y + 4.5);
        doc.setFont('helvetica', 'normal');
        if (s.name) doc.text(s.name, x, y + 9);
        if (s.date) doc.text(`Date: ${s.date}`, x, y + 13.5);
      });
      y += 14;
      return pdf;
    },
    images(list, { perRow = 3, boxWidth = 50, boxHeight = 35 } = {}) {
      if (list.length === 0) return pdf;
      const gap = 4;
      for (let i = 0; i < list.length; i += perRow) {
        room(boxHeight + 10);
        const top = y + 3;
        list.slice(i, i + perRow).forEach((image, k) => {
          const x = PDF_MARGIN + k * (boxWidth + gap);
          if (image.data) {
            const ratio = image.width && image.height ? image.width / image.height : boxWidth / boxHeight;
            const w = Math.min(boxWidth, boxHeight * ratio);
            const h = w / ratio;
            const format = image.data.startsWith('data:image/png') ? 'PNG' : 'JPEG';
            doc.addImage(image.data, format, x, top, w, h);
          } else {
            doc.setFontSize(8).setTextColor(120).text('(image unavailable)', x, top + boxHeight / 2);
            doc.setTextColor(0);
          }
          if (image.caption) doc.setFontSize(7).text(doc.splitTextToSize(image.caption, boxWidth)[0] as string, x, top + boxHeight + 3.5);
        });
        y = top + boxHeight + 5;
      }
      return pdf;
    },
    numberPages() {
      const pages = doc.getNumberOfPages();
      for (let n = 1; n <= pages; n++) {
        doc.setPage(n);
        doc.setFontSize(8).setTextColor(120).text(`Page ${n} of ${pages}`, width - PDF_MARGIN, height - 8, { align: 'right' });
      }
      doc.setTextColor(0);
      return pdf;
    },
    save: (fileName) => savePdfDocument(doc, fileName),
    bytes: () => doc.output('arraybuffer'),
  };
  return pdf;
}
