import { describe, expect, it } from 'vitest';
import { centsDisplay, centsText, lineTotalCents, scaledText, toScaled } from './decimal';
import type { ScheduleRow } from './rows';
import { bulkMove, insertOrder, moveRow, newRowPlacement, steppedOrder, type Step } from './sort-keys';
import { grandTotalCents, scheduleTotals, sectionSubtotals, withTotal } from './totals';
import { descendantIds, lockedIds, treeShape, visibleRows } from './tree';

const section = (id: string, parentId: string | null, order: number, level = 0): ScheduleRow => ({
  id, type: 'section', parentId, itemNumber: id, level, order, description: `Section ${id}`,
});
const item = (id: string, parentId: string | null, order: number, quantity: number | string | null, rate: number | string | null, level = 0): ScheduleRow => ({
  id, type: 'item', parentId, itemNumber: id, level, order, description: `Item ${id}`, quantity, rate, unitOfMeasure: 'm2',
});

// S1 (0) > [a (0), S2 (1) > [c (0)], b (2)];  d at the root (5)
const tree = (): ScheduleRow[] => [
  item('b', 'S1', 2, 3, '1.10', 1),
  section('S1', null, 0),
  item('d', null, 5, 1, 1000),
  item('a', 'S1', 0, 2, 10, 1),
  section('S2', 'S1', 1, 1),
  item('c', 'S2', 0, '0.5', '0.25', 2),
];

describe('exact decimals', () => {
  it.each([
    ['whole text', '12', 4, 120000n],
    ['fraction text', '-0.125', 4, -1250n],
    ['trailing zeros beyond the places', '1.50000', 4, 15000n],
    ['a number written with four decimals', 1234.5678, 4, 12345678n],
    ['0.1 as a number', 0.1, 4, 1000n],
    ['too many decimals', '1.23456', 4, null],
    ['not a number', 'abc', 4, null],
    ['a lone minus sign', '-', 4, null],
    ['empty', '', 4, null],
    ['null', null, 4, null],
  ])('%s', (_name, value, places, expected) => {
    expect(toScaled(value, places)).toBe(expected);
  });

  it.each([
    [0.1, 0.2, '0.02'],
    ['3', '33.3333', '100.00'],
    ['0.005', '1', '0.01'],
    ['-0.005', '1', '-0.01'],
    [12.5, '1234.5678', '15432.10'],
    ['1000000', '99999.9999', '99999999900.00'],
  ])('%s × %s = %s', (q, r, total) => {
    expect(centsText(lineTotalCents(q, r)!)).toBe(total);
  });

  it('has no total without both factors', () => {
    expect(lineTotalCents(2, null)).toBeNull();
    expect(lineTotalCents(undefined, 3)).toBeNull();
  });

  it('writes cents and scaled values back as text', () => {
    expect(centsDisplay(123456789n)).toBe('1,234,567.89');
    expect(centsDisplay(-5n)).toBe('-0.05');
    expect(scaledText(125000n, 4)).toBe('12.5');
    expect(scaledText(-625n, 4)).toBe('-0.0625');
  });
});

describe('the tree', () => {
  it('walks depth first in key order and descends only into expanded sections', () => {
    expect(visibleRows(tree()).map((v) => `${v.row.id}@${v.depth}`)).toEqual(['S1@0', 'a@1', 'S2@1', 'c@2', 'b@1', 'd@0']);
    expect(visibleRows(tree(), (id) => id !== 'S2').map((v) => v.row.id)).toEqual(['S1', 'a', 'S2', 'b', 'd']);
  });

  it('shows a row whose parent is missing at the root', () => {
    const rows = [...tree(), item('lost', 'gone', -1, 1, 1)];
    expect(visibleRows(rows)[0].row.id).toBe('lost');
  });

  it('locks a claimed row and every section above it, not its siblings', () => {
    expect([...lockedIds(tree(), ['c'])].sort()).toEqual(['S1', 'S2', 'c']);
    expect(descendantIds(tree(), 'S1')).toEqual(new Set(['a', 'S2', 'c', 'b']));
  });
});

describe('totals in cents', () => {
  it('sums lines into section subtotals and the grand total', () => {
    const subtotals = sectionSubtotals(tree());
    // a 2 × 10 = 20.00, c 0.5 × 0.25 = 0.125 → 0.13, b 3 × 1.10 = 3.30, d 1000.00
    expect(subtotals.get('S2')).toBe(13n);
    expect(subtotals.get('S1')).toBe(2000n + 13n + 330n);
    expect(grandTotalCents(tree())).toBe(2000n + 13n + 330n + 100000n);
  });

  it('adds 5,000 lines of 0.1 × 0.7 and 0.3 × 3.3333 without drift', () => {
    const rows = Array.from({ length: 5000 }, (_, i) => item(`i${i}`, null, i, i % 2 ? 0.3 : 0.1, i % 2 ? 3.3333 : 0.7));
    expect(centsText(grandTotalCents(rows))).toBe('2675.00');
  });

  // Each edit is made as the editor makes it (a new row object); after every step the totals kept up to
  // date edit by edit must equal the totals added up from scratch.
  const edit = (rows: ScheduleRow[], id: string, change: Partial<ScheduleRow>) => rows.map((r) => (r.id === id ? withTotal({ ...r, ...change }) : r));
  it.each<[string, ScheduleRow[], ((rows: ScheduleRow[]) => ScheduleRow[])[]]>([
    ['rates and quantities typed in nested and root items, a section renamed', tree(), [
      (rows) => edit(rows, 'c', { rate: '100' }),
      (rows) => edit(rows, 'c', { rate: '100.5' }),
      (rows) => edit(rows, 'a', { quantity: null }),
      (rows) => edit(rows, 'S1', { description: 'Renamed' }),
      (rows) => edit(rows, 'd', { rate: '-12.3456' }),
      (rows) => edit(edit(rows, 'b', { quantity: '7' }), 'c', { quantity: '0.0001' }),
      (rows) => edit(rows, 'a', { quantity: 'not a number' }),
      (rows) => rows,
    ]],
    ['an edit after the tree changed shape', tree(), [
      (rows) => edit(rows, 'c', { rate: '3' }),
      (rows) => moveRow(rows, 'c', null, 0),
      (rows) => edit(rows, 'c', { rate: '4' }),
      (rows) => edit(rows, 'b', { rate: '4' }),
    ]],
    ['an item below an item, a row whose parent is missing', [...tree(), item('e', 'd', 0, 2, 2, 1), item('lost', 'gone', 0, 1, 1)], [
      (rows) => edit(rows, 'e', { rate: '5' }),
      (rows) => edit(rows, 'lost', { rate: '5' }),
      (rows) => edit(rows, 'c', { rate: '5' }),
    ]],
    ['sections in a loop', [...tree(), section('L1', 'L2', 0), section('L2', 'L1', 0), item('l', 'L1', 0, 1, 1)], [
      (rows) => edit(rows, 'l', { rate: '9' }),
      (rows) => edit(rows, 'c', { rate: '9' }),
    ]],
    ['most rows changed at once', Array.from({ length: 200 }, (_, i) => (i % 10 ? item(`i${i}`, `s${i - (i % 10)}`, i, 1, i, 1) : section(`s${i}`, null, i))), [
      (rows) => rows.map((r) => (r.type === 'item' ? withTotal({ ...r, quantity: 3 }) : r)),
      (rows) => edit(rows, 'i55', { rate: '0.005' }),
    ]],
  ])('keeps the totals of %s equal to adding up again', (_name, start, steps) => {
    let rows = start;
    scheduleTotals(rows);
    for (const step of steps) {
      rows = step(rows);
      const kept = scheduleTotals(rows);
      expect(kept.grand).toBe(grandTotalCents(rows));
      expect(kept.subtotals).toEqual(sectionSubtotals(rows));
    }
  });

  it('works out the kept totals of a renamed section and a typed rate', () => {
    let rows = tree();
    scheduleTotals(rows);
    rows = edit(edit(rows, 'S2', { description: 'Fencing' }), 'c', { rate: '10' });
    // c is now 0.5 × 10 = 5.00: S2 500, S1 2000 + 500 + 330, the grand total adds d's 1000.00
    expect(scheduleTotals(rows)).toEqual({ subtotals: new Map([['S1', 2830n], ['S2', 500n]]), grand: 102830n });
  });

  it('gives the same tree shape back while only values change', () => {
    const rows = tree();
    const shape = treeShape(rows);
    expect(treeShape(edit(rows, 'c', { rate: '7', description: 'x' }))).toBe(shape);
    expect(treeShape(rows.map((r) => (r.id === 'c' ? { ...r, order: 4 } : r)))).not.toBe(shape);
  });

  it('recomputes an item total and clears a section of item fields', () => {
    expect(withTotal(item('x', null, 0, '2.5', '4')).totalValue).toBe('10.00');
    expect(withTotal(item('x', null, 0, null, '4')).totalValue).toBeNull();
    expect(withTotal({ ...section('s', null, 0), quantity: 3, rate: 2 }).rate).toBeNull();
  });
});

describe('sort keys', () => {
  it('places a new row after the last child, one level down, numbered after the children', () => {
    expect(newRowPlacement(tree(), 'S1')).toEqual({ order: 3, level: 1, itemNumber: '4' });
    expect(newRowPlacement(tree(), 'S2')).toEqual({ order: 1, level: 2, itemNumber: '2' });
    expect(newRowPlacement([], null)).toEqual({ order: 0, level: 0, itemNumber: '1' });
  });

  it.each([
    ['first', 0, -1],
    ['between the first two', 1, 1.5],
    ['at the end', 3, 5],
    ['past the end', 9, 5],
  ])('inserts %s', (_name, k, expected) => {
    expect(insertOrder([{ order: 0 }, { order: 3 }, { order: 4 }], k)).toBe(expected);
  });

  it('gives 0 with no siblings', () => {
    expect(insertOrder([], 2)).toBe(0);
  });

  // S1's children: a (0), S2 (1), b (2)
  it.each<[string, Step, number | null]>([
    ['a', 'up', null],
    ['a', 'top', null],
    ['a', 'down', 1.5], // the mean of the second and third keys
    ['S2', 'up', -1000],
    ['S2', 'down', 1002],
    ['b', 'up', 0.5],
    ['b', 'top', -1000],
    ['b', 'down', null],
    ['b', 'bottom', null],
    ['a', 'bottom', 1002],
  ])('moves %s %s', (id, step, expected) => {
    expect(steppedOrder(tree(), id, step)).toBe(expected);
  });

  it('moves a section with its rows and relevels them', () => {
    const moved = moveRow(tree(), 'S2', null, 1);
    const byId = new Map(moved.map((r) => [r.id, r]));
    expect(byId.get('S2')).toMatchObject({ parentId: null, level: 0, order: 2.5 });
    expect(byId.get('c')!.level).toBe(1);
    expect(visibleRows(moved).map((v) => v.row.id)).toEqual(['S1', 'a', 'b', 'S2', 'c', 'd']);
  });

  it('moves selected rows in their current order 100 apart', () => {
    const moved = bulkMove(tree(), ['d', 'a'], 'S2', 0);
    const byId = new Map(moved.map((r) => [r.id, r]));
    // c (0) is the only other child of S2: base = 0 − 1000; a comes before d in the tree.
    expect(byId.get('a')).toMatchObject({ parentId: 'S2', level: 2, order: -1000 });
    expect(byId.get('d')).toMatchObject({ parentId: 'S2', level: 2, order: -900 });
    expect(visibleRows(moved).map((v) => v.row.id)).toEqual(['S1', 'S2', 'a', 'd', 'c', 'b']);
    expect(bulkMove(tree(), ['a'], 'S2', 5).find((r) => r.id === 'a')!.order).toBe(1000);
    expect(bulkMove([item('x', null, 7, 1, 1), section('E', null, 1)], ['x'], 'E', 0).find((r) => r.id === 'x')!.order).toBe(0);
  });
});
