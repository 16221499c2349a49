import { describe, expect, it } from 'vitest';
import { applyDrop, bulkEdit, dropInstruction, movePositions, moveTargets, splitBudgetCode } from './edits';
import type { ScheduleRow } from './rows';
import { grandTotalCents } from './totals';
import { visibleRows } from './tree';

const section = (id: string, parentId: string | null, order: number, level = 0): ScheduleRow => ({
  id, type: 'section', parentId, itemNumber: id, level, order, description: `Section ${id}`,
});
const item = (id: string, parentId: string | null, order: number, quantity: number | string | null, rate: number | string | null, level = 0): ScheduleRow => ({
  id, type: 'item', parentId, itemNumber: id, level, order, description: `Item ${id}`, quantity, rate, unitOfMeasure: 'm2',
  totalValue: null, budgetCode: null, taxRateId: null,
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
const order = (rows: ScheduleRow[]) => visibleRows(rows).map((v) => `${'.'.repeat(v.depth)}${v.row.id}`);

describe('the move dialog', () => {
  it('offers the root and every section but the moved one and those below it', () => {
    expect(moveTargets(tree(), ['S1']).map((t) => t.label)).toEqual(['No parent (Root level)']);
    expect(moveTargets(tree(), ['a']).map((t) => t.id)).toEqual([null, 'S1', 'S2']);
    expect(moveTargets(tree(), ['S2']).map((t) => t.id)).toEqual([null, 'S1']);
  });

  it('counts positions without the moved rows', () => {
    expect(movePositions(tree(), 'S1', ['a'])).toEqual(['Position 1 of 3', 'Position 2 of 3', 'Position 3 of 3']);
    expect(movePositions(tree(), null, ['a'])).toEqual(['Position 1 of 3', 'Position 2 of 3', 'Position 3 of 3']);
    expect(movePositions(tree(), 'S2', ['c'])).toEqual(['Position 1 of 1']);
  });
});

describe('bulk edit', () => {
  it('overwrites only the filled fields and recomputes totals in cents', () => {
    const rows = bulkEdit(tree(), ['a', 'b', 'S2'], { quantity: '0.3', unitOfMeasure: ' ', costCode: '04.00', costType: 'MAT' });
    const byId = new Map(rows.map((r) => [r.id, r]));
    expect(byId.get('a')).toMatchObject({ quantity: '0.3', unitOfMeasure: 'm2', budgetCode: '04.00-MAT', totalValue: '3.00' });
    expect(byId.get('b')).toMatchObject({ quantity: '0.3', totalValue: '0.33' });
    expect(byId.get('S2')).toEqual(tree().find((r) => r.id === 'S2')); // sections are not items
    expect(byId.get('c')).toEqual(tree().find((r) => r.id === 'c'));
    expect(grandTotalCents(rows)).toBe(300n + 33n + 13n + 100000n);
  });

  it('leaves the budget code alone when only one part is chosen', () => {
    const rows = bulkEdit(tree(), ['a'], { costCode: '04.00' });
    expect(rows.find((r) => r.id === 'a')!.budgetCode).toBeNull();
  });

  it('moves the items to another section keeping their keys, levels following', () => {
    const rows = bulkEdit(tree(), ['a', 'd'], { parentId: 'S2' });
    // a keeps its key 0, as c has: the list's own order breaks the tie.
    expect(order(rows)).toEqual(['S1', '.S2', '..a', '..c', '..d', '.b']);
    expect(rows.find((r) => r.id === 'd')).toMatchObject({ parentId: 'S2', level: 2, order: 5 });
    const toRoot = bulkEdit(tree(), ['c'], { parentId: null });
    expect(toRoot.find((r) => r.id === 'c')).toMatchObject({ parentId: null, level: 0 });
  });
});

describe('budget codes', () => {
  it.each([
    ['04.00-MAT', '04.00', 'MAT'],
    ['1-2-LAB', '1-2', 'LAB'],
    ['NOCODE', 'NOCODE', ''],
    [null, '', ''],
  ])('%s', (code, costCode, costType) => {
    expect(splitBudgetCode(code)).toEqual({ costCode, costType });
  });
});

describe('drag and drop', () => {
  const rows = tree();
  const get = (id: string) => rows.find((r) => r.id === id)!;
  it.each([
    ['an item, upper half', 'a', 0.4, 100, false, { kind: 'reorder-above' }],
    ['an item, lower half', 'a', 0.6, 100, false, { kind: 'reorder-below' }],
    ['a section, upper quarter', 'S2', 0.2, 100, false, { kind: 'reorder-above' }],
    ['a section, middle', 'S2', 0.5, 100, false, { kind: 'make-child' }],
    ['a section, lower quarter', 'S2', 0.8, 100, false, { kind: 'reorder-below' }],
    ['the last of a group, left of its indentation', 'c', 0.5, 30, true, { kind: 'reparent', level: 1 }],
    ['the last of a group, far left', 'c', 0.5, 3, true, { kind: 'reparent', level: 0 }],
    ['the last of a group, within its indentation', 'c', 0.3, 60, true, { kind: 'reorder-above' }],
  ] as const)('on %s', (_name, target, fraction, x, last, expected) => {
    expect(dropInstruction(get(target), { fraction, x }, last)).toEqual(expected);
  });

  it.each([
    ['above a sibling', 'b', 'a', { kind: 'reorder-above' }, ['S1', '.b', '.a', '.S2', '..c', 'd']],
    ['below an item in another section', 'd', 'c', { kind: 'reorder-below' }, ['S1', '.a', '.S2', '..c', '..d', '.b']],
    ['into a section, at its end', 'a', 'S2', { kind: 'make-child' }, ['S1', '.S2', '..c', '..a', '.b', 'd']],
    ['out to the root after its ancestor', 'c', 'c', { kind: 'reparent', level: 0 }, null],
    ['out of S2 to after S2', 'a', 'c', { kind: 'reparent', level: 1 }, ['S1', '.S2', '..c', '.a', '.b', 'd']],
    ['a row onto its own descendant', 'S1', 'c', { kind: 'reorder-below' }, null],
  ] as const)('drops %s', (_name, source, target, drop, expected) => {
    const next = applyDrop(tree(), source, target, drop);
    expect(next === null ? null : order(next)).toEqual(expected);
  });

  it('keeps levels in step with the tree after a section moves', () => {
    const next = applyDrop(tree(), 'S2', 'd', { kind: 'reorder-below' })!;
    expect(next.find((r) => r.id === 'c')!.level).toBe(1);
    expect(next.find((r) => r.id === 'S2')!.level).toBe(0);
  });
});
