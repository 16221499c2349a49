import { describe, expect, it } from 'vitest';
import {
  budgetCodeSortKey, checkTemplate, checkTransfer, columnCents, compareBudgetCodes, deleteRefusal, dropLine, groupTitle, importSummary,
  levelKeys, skippedWarning, sumColumn, toCsv, wholeMoney, type BudgetRow,
} from './budget';

function row(values: Partial<BudgetRow>): BudgetRow {
  return {
    id: 'r', persistedId: 'r', budgetCode: '01-MAT', description: 'Row', contractCurrency: 'AUD', notes: null,
    originalBudgetAmount: '0.00', budgetModifications: '0.00', approvedHcvs: '0.00', committedCosts: '0.00',
    actualCostsToDate: '0.00', pendingVariations: '0.00', directCostsTotal: '0.00', forecastToComplete: '0.00',
    forecastAuto: true, contractIds: [], originalLineItems: [], forecastItems: [], modificationHistory: [],
    committedCostBreakdown: [], actualCostBreakdown: [], pendingVariationBreakdown: [], approvedHcvBreakdown: [],
    directCostBreakdown: [], ...values,
  };
}

describe('the derived columns', () => {
  it('work out revised, forecast final and gain from the stored totals', () => {
    const r = row({ originalBudgetAmount: '100000', budgetModifications: '-5000', approvedHcvs: '10000', committedCosts: '60000',
      forecastToComplete: '30000', directCostsTotal: '2000' });
    expect(columnCents(r, 'revisedBudget')).toBe(10500000n);
    expect(columnCents(r, 'forecastFinalCost')).toBe(9200000n);
    expect(columnCents(r, 'gainLoss')).toBe(1300000n);
  });

  it('sum groups exactly where binary floating point would not', () => {
    const rows = Array.from({ length: 10 }, () => row({ originalBudgetAmount: '0.10' }));
    expect(sumColumn(rows, 'originalBudgetAmount')).toBe(100n);
    expect(sumColumn([row({ originalBudgetAmount: '0.1' }), row({ originalBudgetAmount: '0.2' })], 'revisedBudget')).toBe(30n);
  });

  it('show whole units, and $0 for a missing or non-numeric value', () => {
    expect(wholeMoney(1234567n)).toBe('$12,346');
    expect(wholeMoney(-50n)).toBe('-$1');
    expect(columnCents(row({ committedCosts: 'abc' }), 'committedCosts')).toBe(0n);
    expect(wholeMoney(0n)).toBe('$0');
  });
});

describe('the cost-code levels', () => {
  it.each([
    ['04.10.20-MAT', ['04', '04.10', '04.10.20']],
    ['04-MAT', ['04']],
    ['MAT', ['MAT']],
    ['', []],
    ['04-10-LAB', ['04', '04.10']],
  ])('%s gives %j', (code, keys) => expect(levelKeys(code)).toEqual(keys));

  it('titles a group with the cost code name when known', () => {
    const names = new Map([['04', 'Envelope']]);
    expect(groupTitle('04', names)).toBe('04 Envelope');
    expect(groupTitle('09', names)).toBe('09');
  });

  it('orders codes numerically and without case', () => {
    const codes = ['10-MAT', '9-MAT', '02.10-lab', '02.9-LAB', '02.10-MAT'];
    const byCompare = [...codes].sort(compareBudgetCodes);
    expect(byCompare).toEqual(['02.9-LAB', '02.10-lab', '02.10-MAT', '9-MAT', '10-MAT']);
    const byKey = [...codes].sort((a, b) => (budgetCodeSortKey(a) < budgetCodeSortKey(b) ? -1 : 1));
    expect(byKey).toEqual(byCompare);
  });
});

describe('a transfer', () => {
  it.each([
    ['', 'b', '10', 'Please select both source and destination budget codes.'],
    ['a', 'a', '10', 'Source and destination budget codes must be different.'],
    ['a', 'b', '0', 'Transfer amount must be greater than zero.'],
    ['a', 'b', '-5', 'Transfer amount must be greater than zero.'],
    ['a', 'b', 'ten', 'Transfer amount must be greater than zero.'],
    ['a', 'b', '1.005', 'Transfer amount must be greater than zero.'],
  ])('%s → %s of %s is refused', (from, to, amount, message) =>
    expect(checkTransfer(from, to, amount)).toEqual({ ok: false, message }));

  it('sends the amount as exact decimal text', () => expect(checkTransfer('a', 'b', ' 1234.5 ')).toEqual({ ok: true, amount: '1234.50' }));
});

it('refuses to delete rows with costs or a forecast, even of a cent', () => {
  expect(deleteRefusal(row({ forecastToComplete: '0.01' }))).toBe('Cannot delete while costs or forecasts exist for this budget code.');
  expect(deleteRefusal(row({ committedCosts: '5' }))).not.toBeNull();
  expect(deleteRefusal(row({ persistedId: undefined }))).toBe('This budget item has not been saved yet.');
  expect(deleteRefusal(row({}))).toBeNull();
});

it.each([
  // from, over, on the bottom half, lines after
  ['down, on the top half of a later line', 0, 2, false, 'BACD'],
  ['down, on its bottom half', 0, 2, true, 'BCAD'],
  ['up, on the top half of an earlier line', 3, 1, false, 'ADBC'],
  ['up, on its bottom half', 3, 1, true, 'ABDC'],
  ['to the very end', 1, 3, true, 'ACDB'],
  ['to the very start', 2, 0, false, 'CABD'],
  ['onto itself', 1, 1, true, 'ABCD'],
])('drops a dragged line %s', (_, from, over, below, after) => {
  expect(dropLine([...'ABCD'], from, over, below).join('')).toBe(after);
});

describe('the bulk upload', () => {
  const known = { costCodes: ['01.10', '01.20'], costTypes: ['LAB', 'MAT'] };

  it('names every faulty row by its row in the sheet', () => {
    const table = [
      ['Budget Code', 'Description', 'Quantity', 'Unit', 'Rate'],
      ['01.10-LAB', 'Ok', '1', 'item', '5'],
      ['', '', '', '', ''],
      ['99-LAB', 'Unknown', '1', 'item', '5'],
      ['01.10-LAB', 'Again', '1', 'item', '5'],
      ['01.20-MAT', 'Text', 'lots', 'item', ''],
    ];
    expect(checkTemplate(table, known)).toEqual([
      'Row 4: unknown budget code "99-LAB".',
      'Row 5: budget code "01.10-LAB" repeats row 2.',
      'Row 6: Quantity must be a number, not "lots".',
      'Row 6: Rate is required.',
    ]);
  });

  it('names a missing column', () =>
    expect(checkTemplate([['Budget Code', 'Description', 'Qty', 'Unit', 'Rate']], known)).toEqual(['Missing column: Quantity']));

  it('accepts amounts written as money', () =>
    expect(checkTemplate([['budget code', 'description', 'quantity', 'unit', 'rate'], ['01.10-MAT', 'x', '1,000', 'm', '$9,850.00']], known)).toEqual([]));

  it('writes cells with commas and quotes as CSV', () =>
    expect(toCsv([['a', 'b, c', 'say "hi"'], ['', '', '']])).toBe('a,"b, c","say ""hi"""\n,,\n'));

  it('reports the outcome', () => {
    expect(importSummary(1, 0)).toBe('Imported 1 new and updated 0 budget item');
    expect(importSummary(2, 3)).toBe('Imported 2 new and updated 3 budget items');
    expect(skippedWarning(['e1', 'e2', 'e3', 'e4', 'e5'])).toBe('5 row(s) skipped: e1; e2; e3');
  });
});
