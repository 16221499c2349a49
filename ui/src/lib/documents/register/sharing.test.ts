import { describe, expect, it } from 'vitest';
import { attachmentName } from '$lib/shared/files/download';
import { combineRefusal, isPdf, linkSummary, publicLinkAddress, relativeTime, shareLabel } from './sharing';

describe('combining PDFs', () => {
  it.each([
    [{ contentType: 'application/pdf', fileName: 'plan' }, true],
    [{ contentType: 'Application/PDF; charset=binary', fileName: 'plan' }, true],
    [{ contentType: 'application/octet-stream', fileName: 'Plan.PDF' }, true],
    [{ contentType: 'image/jpeg', fileName: 'photo.jpg' }, false],
    [{ contentType: 'text/plain', fileName: 'notes.pdf.txt' }, false],
  ])('%o is a PDF: %s', (row, pdf) => {
    expect(isPdf(row)).toBe(pdf);
  });

  it('counts the files that are not PDFs', () => {
    const pdf = { contentType: 'application/pdf', fileName: 'a.pdf' };
    const photo = { contentType: 'image/png', fileName: 'b.png' };
    expect(combineRefusal([pdf, pdf])).toBeNull();
    expect(combineRefusal([pdf, photo, photo])).toBe('Cannot combine files: 2 file(s) are not PDFs');
  });
});

describe('public links', () => {
  it.each([
    [{ id: 'abcdefghijkl', documentNumber: 'A-101', documentName: 'Plan' }, 'A-101'],
    [{ id: 'abcdefghijkl', documentNumber: ' ', documentName: 'Plan' }, 'Plan'],
    [{ id: 'abcdefghijkl', documentNumber: '', documentName: '' }, 'Document abcdefgh'],
  ])('%o is listed as %s', (row, label) => {
    expect(shareLabel(row)).toBe(label);
  });

  it('builds the address from the origin and the token', () => {
    expect(publicLinkAddress('https://app.example.com/', 'tok_en-1')).toBe('https://app.example.com/public/tok_en-1');
  });

  it.each([
    [7, 1, ['• Expires in 7 days', '• 1 document']],
    [30, 4, ['• Expires in 30 days', '• 4 documents']],
  ] as const)('%i days and %i documents', (days, count, lines) => {
    expect(linkSummary(days, count)).toEqual(lines);
  });

  const now = new Date('2026-03-15T10:00:00Z');
  it.each([
    ['2026-03-22T10:00:00Z', 'in 7 days'],
    ['2026-04-14T10:00:00Z', 'in 30 days'],
    ['2026-03-15T13:00:00Z', 'in 3 hours'],
    ['2026-03-13T10:00:00Z', '2 days ago'],
    ['2026-03-15T10:00:20Z', 'now'],
    ['2026-07-15T10:00:00Z', 'in 4 months'],
  ])('%s is %s', (instant, words) => {
    expect(relativeTime(instant, now)).toBe(words);
  });
});

describe('attachmentName', () => {
  it.each([
    ['attachment; filename="Tower-documents.zip"; filename*=UTF-8\'\'Tower-documents.zip', 'Tower-documents.zip'],
    ['attachment; filename="Grundri_.pdf"; filename*=UTF-8\'\'Grundri%C3%9F.pdf', 'Grundriß.pdf'],
    ['attachment; filename="a \\"b\\".pdf"', 'a "b".pdf'],
    ['attachment; filename=plain.pdf', 'plain.pdf'],
    ['attachment; filename="fallback.pdf"; filename*=UTF-8\'\'%E0%A4%A.pdf', 'fallback.pdf'],
    ['attachment', null],
    [null, null],
  ])('%s names %s', (header, name) => {
    expect(attachmentName(header)).toBe(name);
  });
});
