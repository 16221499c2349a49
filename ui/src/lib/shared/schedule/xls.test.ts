import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { centsText } from './decimal';
import { sheetImport } from './sheet-import';
import { grandTotalCents } from './totals';
import { compoundStream, readXls } from './xls';

// Workbooks written once by an independent .xls writer (tests/fixtures/schedule).
const fixture = (name: string) => {
  const bytes = readFileSync(new URL(`../../../../../tests/fixtures/schedule/${name}`, import.meta.url));
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
};
let counter = 0;
const newId = () => `x${++counter}`;

describe('.xls workbooks', () => {
  it('reads the first sheet as text: shared strings with accents and quotes, whole and fractional numbers', () => {
    const sheet = readXls(fixture('schedule.xls'));
    expect(sheet.errors).toEqual([]);
    expect(sheet.table).toEqual([
      ['Type', 'Item Number', 'Description', 'Quantity', 'Unit of Measure', 'Rate', 'Budget Code'],
      ['Section', '1', 'Préliminaires & site', '', '', '', ''],
      ['Item', '1.1', 'Site establishment', '3', 'wk', '1250.5', '01-LAB'],
      ['Item', '1.2', 'Sealant', '0.1', 'm', '0.7', ''],
      ['Item', '1.3', 'Crane hire', '12', 'day', '2485.25', ''],
      ['Section', '2', 'Façade', '', '', '', ''],
      ['Item', '2.1', 'Unitised curtain wall', '6840', 'm2', '1145.5', '04.00-MAT'],
      ['Item', '2.2', 'Mastic "joints"', '1234.5678', 'lm', '12.3456', ''],
    ]);
  });

  it('imports as a schedule whose total is exact to the cent', () => {
    const result = sheetImport(readXls(fixture('schedule.xls')), newId);
    expect(result.errors).toEqual([]);
    expect(result.rows.filter((r) => r.type === 'section').map((r) => r.description)).toEqual(['Préliminaires & site', 'Façade']);
    // 3751.50 + 0.07 + 29823.00 + 7835220.00 + 15241.48 (1234.5678 × 12.3456 = 15241.4810...)
    expect(centsText(grandTotalCents(result.rows))).toBe('7884036.05');
  });

  it.each([
    ['merged.xls', ['Cells A5:C5 are merged; unmerge them before importing.']],
    ['not-a-workbook', ['The file is not an Excel workbook.']],
  ])('refuses %s with a message saying why', (name, errors) => {
    const bytes = name === 'not-a-workbook' ? new TextEncoder().encode('Type,Description\nItem,Line\n'.repeat(50)).buffer : fixture(name);
    const sheet = readXls(bytes as ArrayBuffer);
    expect(sheet.errors).toEqual(errors);
    expect(sheetImport(sheet, newId).rows).toEqual([]);
  });

  it("uses a formula's stored value and says so", () => {
    const sheet = readXls(fixture('formula.xls'));
    expect(sheet.errors).toEqual([]);
    expect(sheet.warnings).toHaveLength(1);
    expect(sheet.warnings[0]).toMatch(/^Row 3, column H: the formula's value .* is used\.$/);
  });

  it('refuses a damaged file instead of reading past its end', () => {
    const whole = new Uint8Array(fixture('schedule.xls'));
    const cut = whole.slice(0, 1536);
    expect(readXls(cut.buffer).errors).toEqual(['The workbook file is damaged.']);
    expect(compoundStream(whole, ['Workbook'])?.data.length).toBeGreaterThan(0);
  });
});
