import { expect, it } from 'vitest';
import { costCodeTree, newCodePlace } from './codes';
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
