import { describe, expect, it } from 'vitest';
import { bulkSwitch, bulkSwitchOutcome, costCodeTree, moveCode, newCodePlace, withPlaces } from './codes';
import type { CostCode } from './loaders';

const code = (id: string, parent: string | null, order: number, level = parent ? 2 : 1, isActive = false): CostCode =>
  ({ id, code: id, name: `Code ${id}`, description: null, parentCostCodeId: parent, level, order, isActive });

it('lists codes depth first by order, each with its depth and the leaves below it', () => {
  const codes = [code('02', null, 2), code('01.20', '01', 5, 2, true), code('01', null, 1), code('01.10', '01', 4), code('09.10', 'gone', 3)];
  const tree = costCodeTree(codes);
  expect(tree.map((t) => [t.code.id, t.depth])).toEqual([['01', 0], ['01.10', 1], ['01.20', 1], ['02', 0], ['09.10', 0]]);
  expect(tree[0].leaves.map((l) => l.id)).toEqual(['01.10', '01.20']);
  expect(tree[0].leaves.filter((l) => l.isActive).length).toBe(1);
  expect(tree[3].leaves.map((l) => l.id)).toEqual(['02']);
});

it('places a new code under its parent after every other code', () => {
  const codes = [code('01', null, 7), code('01.10', '01', 12)];
  expect(newCodePlace(codes, '01')).toEqual({ level: 2, order: 13 });
  expect(newCodePlace(codes, null)).toEqual({ level: 1, order: 13 });
  expect(newCodePlace([], null)).toEqual({ level: 1, order: 1 });
});

const entries = (...states: [boolean, boolean][]) => states.map(([isActive, inUse], i) => ({ id: `e${i}`, isActive, inUse }));

it.each([
  // entries (on, in use), switching on, what is sent, skipped, what it says when nothing is
  ['on: the entries that are off', entries([false, false], [true, false], [false, false]), true, ['e0', 'e2'], 0, null],
  ['on: nothing left to switch', entries([true, true], [true, false]), true, [], 0, 'All cost types already active'],
  ['off: entries in use stay on', entries([true, true], [true, false], [false, false]), false, ['e1'], 1, null],
  ['off: only entries in use are on', entries([true, true], [true, true], [false, false]), false, [], 2, 'No cost types could be deactivated (2 in use)'],
  ['off: nothing is on', entries([false, false], [false, true]), false, [], 0, 'All cost types already inactive'],
] as const)('switches all %s', (_, list, on, send, skipped, info) => {
  expect(bulkSwitch(list, on, 'cost types')).toEqual({ send, skipped, info });
});

it.each([
  ['cost types', true, 0, 0, true, 'All cost types activated'],
  ['cost codes', false, 3, 0, true, 'All cost codes deactivated (3 skipped, in use)'],
  ['cost types', false, 1, 1, false, '1 cost type failed to update'],
  ['cost codes', true, 0, 4, false, '4 cost codes failed to update'],
] as const)('reports switching all %s (on: %s, skipped %i, failed %i)', (noun, on, skipped, failed, ok, text) => {
  expect(bulkSwitchOutcome(noun, on, skipped, failed)).toEqual({ ok, text });
});

describe('moving a cost code among its siblings', () => {
  // Under 01: a (100), b (200), c (300), d (400); the root code 01 itself has no siblings.
  const tree = [code('01', null, 1), code('a', '01', 100), code('b', '01', 200), code('c', '01', 300), code('d', '01', 400)];
  const order = (codes: CostCode[]) => costCodeTree(codes).filter((t) => t.depth === 1).map((t) => t.code.id).join('');

  it.each([
    ['c', 'top', [{ id: 'c', order: -900, parentCostCodeId: '01' }], 'cabd'],
    ['b', 'bottom', [{ id: 'b', order: 1400, parentCostCodeId: '01' }], 'acdb'],
    ['b', 'up', [{ id: 'b', order: -900, parentCostCodeId: '01' }], 'bacd'],
    ['d', 'up', [{ id: 'd', order: 250, parentCostCodeId: '01' }], 'abdc'],
    ['a', 'down', [{ id: 'a', order: 250, parentCostCodeId: '01' }], 'bacd'],
    ['c', 'down', [{ id: 'c', order: 1400, parentCostCodeId: '01' }], 'abdc'],
  ] as const)('%s to the %s', (id, move, places, after) => {
    expect(moveCode(tree, id, move)).toEqual(places);
    expect(order(withPlaces(tree, new Map(places.map((p) => [p.id, p]))))).toBe(after);
  });

  it.each([['a', 'top'], ['a', 'up'], ['d', 'down'], ['d', 'bottom'], ['01', 'up']] as const)('cannot move %s %s', (id, move) => {
    expect(moveCode(tree, id, move)).toBeNull();
  });

  it('numbers the siblings afresh when no whole order is left between two of them', () => {
    const tight = [code('a', null, 1), code('b', null, 2), code('c', null, 3)];
    const places = moveCode(tight, 'a', 'down')!;
    expect(places).toEqual([
      { id: 'b', order: 1000, parentCostCodeId: null },
      { id: 'a', order: 2000, parentCostCodeId: null },
      { id: 'c', order: 3000, parentCostCodeId: null },
    ]);
  });
});
