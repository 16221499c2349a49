import { describe, expect, it } from 'vitest';
import { formatLinkItem, linkRefusal, linkText, parseLinkText, planLinkEdit } from './links';
import type { EngineDependency } from './types';

const dep = (id: string, fromTaskId: string, toTaskId: string, type: EngineDependency['type'] = 'fs', lagDays = 0): EngineDependency => ({ id, fromTaskId, toTaskId, type, lagDays });

describe('predecessor text', () => {
  it.each([
    ['3FS+2d, 5ss', [{ row: 3, type: 'fs', lagDays: 2 }, { row: 5, type: 'ss', lagDays: 0 }]],
    ['4', [{ row: 4, type: 'fs', lagDays: 0 }]],
    ['2ff-1d', [{ row: 2, type: 'ff', lagDays: -1 }]],
    ['7SF+10D , 1 fs', [{ row: 7, type: 'sf', lagDays: 10 }, { row: 1, type: 'fs', lagDays: 0 }]],
    ['6+3d', [{ row: 6, type: 'fs', lagDays: 3 }]],
    ['', []],
  ])('%s', (text, items) => {
    expect(parseLinkText(text)).toEqual({ items });
  });

  it.each([
    ['3XX', 'Invalid dependency type: "XX"'],
    ['1FS, 3XX', 'Invalid dependency type: "XX"'],
    ['FS3', 'Invalid dependency: "FS3"'],
    ['3FS+2', 'Invalid dependency: "3FS+2"'],
    ['3FS 2d', 'Invalid dependency: "3FS 2d"'],
  ])('%s is rejected', (text, error) => {
    expect(parseLinkText(text)).toEqual({ error });
  });

  it.each([
    [3, 'fs', 0, '3'],
    [3, 'fs', 2, '3FS+2d'],
    [5, 'ss', 0, '5SS'],
    [2, 'ff', -1, '2FF-1d'],
  ] as const)('shows row %i %s lag %i as %s', (row, type, lag, text) => {
    expect(formatLinkItem(row, type, lag)).toBe(text);
    if (!(type === 'fs' && lag === 0)) expect(parseLinkText(text)).toEqual({ items: [{ row, type, lagDays: lag }] });
  });
});

describe('link edits', () => {
  const rows = ['t1', 't2', 't3', 't4', 't5', 't6'];
  const deps = [dep('d1', 't1', 't6'), dep('d2', 't2', 't6', 'ss'), dep('d3', 't6', 't4')];

  it('3FS+2d, 5ss on row 6 adds both links and removes the ones not in the text', () => {
    const plan = planLinkEdit(deps, 't6', 'predecessors', '3FS+2d, 5ss', rows);
    expect(plan).toEqual({
      remove: [deps[0], deps[1]],
      add: [
        { fromTaskId: 't3', toTaskId: 't6', type: 'fs', lagDays: 2 },
        { fromTaskId: 't5', toTaskId: 't6', type: 'ss', lagDays: 0 },
      ],
      refused: [],
    });
  });

  it('3XX is rejected and plans nothing', () => {
    expect(planLinkEdit(deps, 't6', 'predecessors', '3XX', rows)).toEqual({ error: 'Invalid dependency type: "XX"' });
  });

  it('unchanged links stay, a changed one is made again, missing rows and the task itself are ignored', () => {
    const plan = planLinkEdit(deps, 't6', 'predecessors', '1, 2SS+1d, 6, 99', rows);
    expect(plan).toEqual({ remove: [deps[1]], add: [{ fromTaskId: 't2', toTaskId: 't6', type: 'ss', lagDays: 1 }], refused: [] });
  });

  it('a predecessor that is already a successor would close a loop and is refused', () => {
    const plan = planLinkEdit(deps, 't6', 'predecessors', '1, 2SS, 4', rows);
    expect(plan).toEqual({ remove: [], add: [], refused: ['4'] });
  });

  it('successor text edits the links leaving the task', () => {
    const plan = planLinkEdit(deps, 't6', 'successors', '5FF', rows);
    expect(plan).toEqual({ remove: [deps[2]], add: [{ fromTaskId: 't6', toTaskId: 't5', type: 'ff', lagDays: 0 }], refused: [] });
  });

  it('the cells show the links by row', () => {
    const rowOf = new Map(rows.map((id, i) => [id, i + 1]));
    expect(linkText([...deps, dep('d4', 't3', 't6', 'fs', 2)], 't6', 'predecessors', rowOf)).toBe('1, 2SS, 3FS+2d');
    expect(linkText(deps, 't6', 'successors', rowOf)).toBe('4');
  });
});

describe('link refusal', () => {
  const deps = [dep('d1', 'a', 'b'), dep('d2', 'b', 'c')];
  it.each([
    ['the second link between two tasks linked one way', 'b', 'a', 'This link would create a circular dependency'],
    ['closing a longer loop', 'c', 'a', 'This link would create a circular dependency'],
    ['a self-link', 'a', 'a', 'A task cannot depend on itself'],
    ['a duplicate', 'a', 'b', 'These tasks are already linked'],
    ['a link that closes nothing', 'a', 'c', null],
  ])('%s', (_name, from, to, refusal) => {
    expect(linkRefusal(deps, from, to)).toBe(refusal);
  });
});
