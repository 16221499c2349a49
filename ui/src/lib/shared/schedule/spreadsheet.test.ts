import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { centsText } from './decimal';
import type { ScheduleRow } from './rows';
import { exportRows, importTable, parseCellNumber, parseCsv } from './spreadsheet';
import { grandTotalCents } from './totals';
import { visibleRows } from './tree';
import { readSheet, scheduleWorkbook } from './workbook';

let counter = 0;
const newId = () => `n${++counter}`;

const schedule: ScheduleRow[] = [
  { id: 'b', type: 'section', parentId: null, itemNumber: '9', level: 0, order: 1, description: 'Services' },
  { id: 'a', type: 'section', parentId: null, itemNumber: '7', level: 0, order: 0, description: 'Preliminaries' },
  { id: 'a1', type: 'item', parentId: 'a', itemNumber: 'x', level: 1, order: 0, description: 'Site shed', quantity: '3', unitOfMeasure: 'wk', rate: '1250.5', budgetCode: '01.00-LAB' },
  { id: 'a2', type: 'section', parentId: 'a', itemNumber: 'y', level: 1, order: 1, description: 'Fencing' },
  { id: 'a21', type: 'item', parentId: 'a2', itemNumber: 'z', level: 2, order: 0, description: 'Hoarding, "temporary"', quantity: '0.1', unitOfMeasure: 'm', rate: '0.7', budgetCode: null },
  { id: 'b1', type: 'item', parentId: 'b', itemNumber: 'w', level: 1, order: 0, description: 'Hydraulics', quantity: '1', unitOfMeasure: 'item', rate: '99999.9999', budgetCode: null },
];
const options = { requireRate: true, enableBudgetCodes: true };

/** The rows as a tree of (type, description, quantity, rate) in display order, for comparing schedules. */
const shape = (rows: ScheduleRow[]) =>
  visibleRows(rows).map(({ row, depth }) => [depth, row.type, row.description, row.quantity ?? null, row.rate ?? null].map((v) => (v === null ? null : String(v))));

describe('spreadsheet export', () => {
  it('writes rows depth first, numbered afresh, with item cells empty for sections', () => {
    expect(exportRows(schedule, options)).toEqual([
      ['Section', '1', 'Preliminaries', null, null, null, null, null],
      ['Item', '1.1', 'Site shed', 3, 'wk', 1250.5, 3751.5, '01.00-LAB'],
      ['Section', '1.2', 'Fencing', null, null, null, null, null],
      ['Item', '1.2.1', 'Hoarding, "temporary"', 0.1, 'm', 0.7, 0.07, null],
      ['Section', '2', 'Services', null, null, null, null, null],
      ['Item', '2.1', 'Hydraulics', 1, 'item', 99999.9999, 100000, null],
    ]);
  });

  it('writes the template with seven columns and two example rows when empty', async () => {
    const bytes = await scheduleWorkbook([], options);
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(bytes);
    const sheet = workbook.getWorksheet('Schedule of Values')!;
    expect(sheet.getRow(1).values).toEqual([undefined, 'Type', 'Item Number', 'Description', 'Quantity', 'Unit of Measure', 'Rate', 'Total', 'Budget Code']);
    expect(sheet.getRow(3).values).toEqual([undefined, 'Item', '1.1', 'Example Item', 10, 'm2', 100, 1000, '04.00-MAT']);
    expect(sheet.getCell('A1').font).toMatchObject({ bold: true, color: { argb: 'FFFFFFFF' } });
    expect(sheet.getCell('A1').fill).toMatchObject({ fgColor: { argb: 'FF366092' } });
    expect(sheet.views[0]).toMatchObject({ state: 'frozen', ySplit: 1 });
    expect(sheet.columns.map((c) => c.width)).toEqual([10, 14, 50, 12, 18, 14, 14, 16]);
  });

  it('reads back the exported workbook as the same schedule with the same total', async () => {
    const { table, errors } = await readSheet(await scheduleWorkbook(schedule, options));
    expect(errors).toEqual([]);
    const back = importTable(table, newId);
    expect(back.errors).toEqual([]);
    expect(back.warnings).toEqual([]);
    expect(shape(back.rows)).toEqual(shape(schedule));
    expect(centsText(grandTotalCents(back.rows))).toBe(centsText(grandTotalCents(schedule)));
    expect(centsText(grandTotalCents(back.rows))).toBe('103751.57');
  });

  it('refuses merged cells naming them and names the cells whose formula value is used', async () => {
    const workbook = new ExcelJS.Workbook();
    const sheet = workbook.addWorksheet('Sheet');
    sheet.addRow(['Description', 'Qty', 'Rate']);
    sheet.addRow(['Concrete', 2, 3]);
    sheet.getCell('C2').value = { formula: '1+2', result: 3 };
    sheet.mergeCells('A4:B4');
    const read = await readSheet((await workbook.xlsx.writeBuffer()) as ArrayBuffer);
    expect(read.errors).toEqual(['Cells A4:B4 are merged; unmerge them before importing.']);
    expect(read.warnings).toEqual(['Row 2, column C: the formula\'s value 3 is used.']);
  });
});

describe('spreadsheet import', () => {
  it('reads CSV with quoted commas and doubled quotes and drops blank lines', () => {
    expect(parseCsv('a,"b, c","say ""hi"""\n\n1,2,3\r\n')).toEqual([['a', 'b, c', 'say "hi"'], ['1', '2', '3']]);
  });

  it.each([
    ['$1,234.50', '1234.50'],
    [' 12 ', '12'],
    ['-', null],
    ['', null],
    ['abc', null],
  ])('reads the number cell %j as %j', (text, expected) => {
    expect(parseCellNumber(text)).toBe(expected);
  });

  it('names the headers when there is no description column', () => {
    expect(importTable([['Qty', 'Unit Price'], ['1', '2']], newId).errors).toEqual([
      'File must contain a "Description" column. Found headers: qty, unit price',
    ]);
  });

  it('names each faulty row and keeps the others', () => {
    const result = importTable(
      [
        ['Type', 'No', 'Description', 'Qty', 'Rate'],
        ['item', '2.1', 'Before any section', '1', '5'],
        ['', '3', 'Walls', '', ''],
        ['', '', '', '', ''],
        ['item', '3.1', '', '1', '1'],
        ['thing', '4.1', 'Doors', '2', '$1,000'],
        ['item', '3.2', 'Paint', '1.23456', '1'],
      ],
      newId,
    );
    expect(result.errors).toEqual(['Row 5: Description is required', 'Row 7: Quantity "1.23456" is not a number with at most 4 decimal places']);
    expect(result.warnings).toEqual([
      'Row 6: Unrecognised type "thing", auto-detecting from data',
      'Row 6: No parent section found for "4.1", assigned to nearest section',
    ]);
    const byDescription = new Map(result.rows.map((r) => [r.description, r]));
    expect(byDescription.get('Before any section')!.parentId).toBeNull();
    expect(byDescription.get('Walls')!.type).toBe('section');
    expect(byDescription.get('Doors')).toMatchObject({ type: 'item', parentId: byDescription.get('Walls')!.id, rate: '1000', totalValue: '2000.00' });
  });

  it('refuses a sheet of more rows than an import reads, naming the count', async () => {
    const workbook = new ExcelJS.Workbook();
    const sheet = workbook.addWorksheet('Big');
    sheet.addRow(['Description', 'Qty', 'Rate']);
    for (let i = 0; i < 10001; i++) sheet.addRow([`Line ${i}`, 1, 1]);
    const read = await readSheet((await workbook.xlsx.writeBuffer()) as ArrayBuffer);
    expect(read.errors).toEqual(['The sheet has 10001 data rows; at most 10000 can be imported.']);
  });
});
