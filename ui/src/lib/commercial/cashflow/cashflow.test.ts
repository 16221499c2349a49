import { describe, expect, it } from 'vitest';
import { cashflowCsv, cents, decimal, differences, extendMonths, groupItems, monthColumns, monthLabel, type CashflowItem } from './cashflow';

function item(over: Partial<CashflowItem>): CashflowItem {
  return {
    id: Math.random().toString(36), contractClassification: 'cost', budgetCode: null, description: 'Item', taskId: 't', taskName: 'Task',
    contractTitle: 'Contract', source: 'sov', isScheduled: true, isOverdue: false, totalValue: '0.00', months: [], outOfSyncConditions: [],
    ...over,
  };
}

describe('amounts', () => {
  it.each([
    ['1250.50', 125050], ['-0.05', -5], ['7', 700], ['3.5', 350], ['', 0], ['abc', 0], ['1.234', 0],
  ])('%s is %d cents', (text, expected) => expect(cents(text)).toBe(expected));
  it.each([[125050, '1250.50'], [-5, '-0.05'], [0, '0.00'], [100, '1.00']])('%d cents read %s', (c, text) => expect(decimal(c)).toBe(text));
});

describe('months', () => {
  it('uses the service months sorted once each, else twelve from the current month', () => {
    expect(monthColumns(['2027-03-01', '2027-01-01', '2027-03-01'])).toEqual(['2027-01-01', '2027-03-01']);
    const twelve = monthColumns([], new Date(2027, 10, 15));
    expect(twelve).toHaveLength(12);
    expect(twelve[0]).toBe('2027-11-01');
    expect(twelve[2]).toBe('2028-01-01');
  });
  it('adds three months either side', () => {
    expect(extendMonths(['2027-02-01'], -3)).toEqual(['2026-11-01', '2026-12-01', '2027-01-01', '2027-02-01']);
    expect(extendMonths(['2027-11-01'], 3)).toEqual(['2027-11-01', '2027-12-01', '2028-01-01', '2028-02-01']);
  });
  it('labels a month with its short name and two-digit year', () => expect(monthLabel('2027-01-01')).toBe('Jan 27'));
});

describe('rows and sums', () => {
  const months = ['2027-01-01', '2027-02-01'];
  const items = [
    item({ contractClassification: 'revenue', budgetCode: '03.10', description: 'Slabs', totalValue: '1000.00',
      months: [{ month: '2027-01-01', actual: '100.00', pending: '50.00', projected: '250.00' }, { month: '2027-02-01', actual: '0.00', pending: '0.00', projected: '600.00' }] }),
    item({ budgetCode: '03.10', description: 'Formwork "A"', totalValue: '300.00',
      months: [{ month: '2027-02-01', actual: '0.00', pending: '0.00', projected: '300.00' }] }),
    item({ budgetCode: null, description: 'Cleaning', taskName: null, isScheduled: false, totalValue: '20.00' }),
  ];
  it('groups revenue and cost by budget code, no code last as its own group', () => {
    const [revenue, cost] = groupItems(items, { '03.10': 'Formwork' });
    expect(revenue.total).toBe(100000);
    expect(cost.groups.map((g) => g.code)).toEqual(['(No Budget Code)', '03.10']);
    expect(cost.groups[1].label).toBe('03.10 — Formwork');
    expect(cost.total).toBe(32000);
  });
  it('takes the monthly difference and runs its balance', () => {
    expect(differences(items, months)).toEqual({ monthly: [40000, 30000], running: [40000, 70000], total: 68000 });
  });
  it('writes every field quoted, empty for 0, with the difference row last', () => {
    const lines = cashflowCsv(items, months).split('\n');
    expect(lines[0]).toBe('"Classification","Budget Code","Description","Task","Jan 27","Feb 27"');
    expect(lines[1]).toBe('"Revenue","03.10","Slabs","Task","400.00","600.00"');
    expect(lines[2]).toBe('"Cost","03.10","Formwork ""A""","Task","","300.00"');
    expect(lines[3]).toBe('"Cost","","Cleaning","","",""');
    expect(lines[4]).toBe('"Difference","","Revenue – Cost","","400.00","300.00"');
    expect(cashflowCsv(items, months, true).split('\n')[0]).toMatch(/^"Project","Classification"/);
  });
});
