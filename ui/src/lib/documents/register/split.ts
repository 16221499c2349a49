// Multi-page PDFs picked for upload: their page counts, and splitting one into single-page PDFs
// (pdf-lib, loaded on first use).

export const isPdfName = (name: string) => name.toLowerCase().endsWith('.pdf');

/** The number of pages of a PDF file; 1 when it cannot be read. */
export async function pageCount(file: File): Promise<number> {
  try {
    const { PDFDocument } = await import('pdf-lib');
    const doc = await PDFDocument.load(await file.arrayBuffer(), { ignoreEncryption: true, updateMetadata: false });
    return doc.getPageCount();
  } catch {
    return 1;
  }
}

/** `{name without .pdf}_page_{n}.pdf`, n from 1. */
export function pageFileName(name: string, n: number): string {
  return `${name.replace(/\.pdf$/i, '')}_page_${n}.pdf`;
}

/** One single-page PDF per page, in page order. */
export async function splitPdf(file: File): Promise<File[]> {
  const { PDFDocument } = await import('pdf-lib');
  const source = await PDFDocument.load(await file.arrayBuffer(), { ignoreEncryption: true });
  const out: File[] = [];
  for (let i = 0; i < source.getPageCount(); i++) {
    const single = await PDFDocument.create();
    const [page] = await single.copyPages(source, [i]);
    single.addPage(page);
    // Plain objects (no object streams), readable by any tool that reads the register's files.
    const bytes = await single.save({ useObjectStreams: false });
    out.push(new File([bytes as BlobPart], pageFileName(file.name, i + 1), { type: 'application/pdf' }));
  }
  return out;
}

/** The question asked when picked PDFs have several pages. */
export function splitQuestion(multi: { name: string; pages: number }[]): string {
  if (multi.length === 1) {
    const { name, pages } = multi[0];
    return `"${name}" has ${pages} pages. Split it into ${pages} individual documents, or keep as a single combined PDF?`;
  }
  return `${multi.length} of your PDFs have multiple pages — split them into individual documents, or keep as combined PDFs?`;
}
