import { expect, type APIRequestContext } from '@playwright/test';

// Small real PDF files for the register's tests: the service reads them, makes their thumbnails and
// combines them, so they carry a proper cross-reference table.

/** A PDF of the given objects, numbered from 1 (the first is the catalog). */
export function pdfOf(objects: string[]): Buffer {
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

/** A PDF with one landscape A4 page per title, each page showing its title. */
export function pdf(...titles: string[]): Buffer {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', `<< /Type /Pages /Kids [${titles.map((_, i) => `${4 + 2 * i} 0 R`).join(' ')}] /Count ${titles.length} >>`, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  titles.forEach((title, i) => {
    const text = `BT /F1 24 Tf 72 500 Td (${title}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents ${5 + 2 * i} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`);
    objects.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
  });
  return pdfOf(objects);
}

/** A registered document, stored and described through the service as the upload page does it. */
export async function registered(request: APIRequestContext, org: string, project: string, file: { name: string; mimeType: string; buffer: Buffer }, documentNumber: string): Promise<string> {
  const key = `documents/${documentNumber}-${file.name.replace(/\s+/g, '-')}`;
  const stored = await request.post(`/api/files/storage?key=${encodeURIComponent(key)}&organisationId=${org}&projectId=${project}`, { multipart: { file } });
  expect(stored.ok(), await stored.text()).toBe(true);
  const documentId = (await stored.json()).documentId as string;
  const entry = await request.post('/api/documents/register/create', {
    data: { documentId, documentNumber, title: `${documentNumber} sheet`, revision: 'A', discipline: 'General', organisationId: org, registered: true },
  });
  expect(entry.ok(), await entry.text()).toBe(true);
  return documentId;
}
