import { describe, expect, it } from 'vitest';
import { pdfPages } from './read-back';
import { pdfFileName, recordPdf } from './record-pdf';

describe('record PDF', () => {
  it('writes the header, pairs, paragraph, tables, signatures and numbers every page', async () => {
    const pdf = await recordPdf();
    pdf
      .header({ project: 'Tower', address: '1 Quay St', number: 'PTW-7', title: 'Hot work permit' })
      .keyValues([['Type', 'Hot work', 'Status', 'Open'], ['Location', null], ['Issued', '16 Dec 2026']])
      .paragraph('Scope', 'Cutting the level 3 handrail.')
      .paragraph('Notes', '   ')
      .table({ title: 'Nothing here', columns: ['A', 'B'], rows: [] })
      .table({ title: 'Isolations', columns: ['Point', 'By'], rows: [], emptyText: 'No isolations recorded.' })
      .table({ title: 'Checks', columns: ['#', 'Check'], rows: Array.from({ length: 80 }, (_, i) => [String(i + 1), `Check number ${i + 1}`]) })
      .signatures([{ label: 'Issued by', name: 'Casey Builder', date: '16 Dec 2026' }, { label: 'Received by' }])
      .numberPages();
    const pages = pdfPages(pdf.bytes());
    expect(pages.length).toBeGreaterThan(1);
    const all = pages.join('\n');
    for (const text of ['Project: Tower', '1 Quay St', 'PTW-7', 'Hot work permit', 'Type: Hot work', 'Status: Open', 'Issued: 16 Dec 2026',
      'Scope', 'Cutting the level 3 handrail.', 'No isolations recorded.', 'Checks', 'Check number 1', 'Check number 80',
      'Issued by', 'Casey Builder', 'Date: 16 Dec 2026', 'Received by']) expect(all).toContain(text);
    // Pairs without a value, blank paragraphs and tables without rows are left out.
    for (const absent of ['Location', 'Notes', 'Nothing here']) expect(all).not.toContain(absent);
    pages.forEach((page, i) => expect(page).toContain(`Page ${i + 1} of ${pages.length}`));
    // A table that runs over a page carries on from the top of the next.
    expect(pages[0]).toContain('Check number 1');
    expect(pages.at(-1)).toContain('Check number 80');
  });

  it.each([
    ['SCX-1 Weekly coordination', 'SCX-1 Weekly coordination.pdf'],
    ['A/B: "draft"?', 'A-B- -draft--.pdf'],
  ])('names the file %s as %s', (name, file) => expect(pdfFileName(name)).toBe(file));
});
