import { describe, expect, it } from 'vitest';
import {
  addDaysUtc, assignmentOf, comparePaths, defaultGroupDepth, dueCounts, linkedText, offsetOf, pathsOf, resolvedDate, savedEntry,
  shifted, shiftMessage, type Assignment, type DueLocation, type ProgramTask,
} from './due-dates';
import { activityChange } from './inspections';
import {
  cellText, elevation, elevationProblem, depthsFromQuery, subtrees, tierInputs, tierNamesChanged, toggled, treeOrder, triState,
  visibleRows, type LocationNode,
} from './locations';

const loc = (id: string, parentId: string | null, name: string, sortOrder = '0') => ({ id, parentId, name, sortOrder, breadcrumb: '' });
// Tower A (Level 1: Unit 101, Unit 102; Level 2: Unit 201) and a shed with nothing under it.
const TREE = (() => {
  const list = [
    loc('t', null, 'Tower A', '0'), loc('l1', 't', 'Level 1', '0'), loc('u101', 'l1', 'Unit 101', '0'), loc('u102', 'l1', 'Unit 102', '1'),
    loc('l2', 't', 'Level 2', '1'), loc('u201', 'l2', 'Unit 201', '0'), loc('s', null, 'Shed', '1'),
  ];
  const paths = pathsOf(list);
  for (const l of list) l.breadcrumb = paths.get(l.id)!.map((p) => p.name).join(' / ');
  return list;
})();

describe('choosing locations with tri-state boxes', () => {
  const sub = subtrees(TREE);
  it('a box stands for its whole subtree: none, all or some chosen', () => {
    expect(sub.get('l1')).toEqual(['l1', 'u101', 'u102']);
    expect(sub.get('t')).toEqual(['t', 'l1', 'u101', 'u102', 'l2', 'u201']);
    const cases: [string[], string, string][] = [
      [[], 't', 'none'],
      [['u101'], 'l1', 'some'],
      [['l1', 'u101', 'u102'], 'l1', 'all'],
      [['u101', 'u102'], 'l1', 'some'], // the level itself is not chosen
      [['l1', 'u101', 'u102'], 't', 'some'],
      [['s'], 's', 'all'],
    ];
    for (const [chosen, id, state] of cases) expect(triState(sub.get(id)!, new Set(chosen)), `${chosen} at ${id}`).toBe(state);
  });

  it('ticking a fully chosen box drops its subtree; ticking any other box adds all of it', () => {
    expect(toggled(['u101'], sub.get('l1')!)).toEqual(['u101', 'l1', 'u102']);
    expect(toggled(['l1', 'u101', 'u102', 's'], sub.get('l1')!)).toEqual(['s']);
    expect(toggled([], sub.get('u201')!)).toEqual(['u201']);
  });

  it('a filter shows the matching locations with their ancestors; otherwise collapsed parents hide their children', () => {
    const ordered = treeOrder(TREE);
    const names = (rows: { node: LocationNode }[]) => rows.map((r) => r.node.name);
    const base = { filter: '', selectedOnly: false, chosen: new Set<string>(), expanded: new Set(['t', 'l1', 'l2']) };
    expect(names(visibleRows(ordered, base))).toEqual(['Tower A', 'Level 1', 'Unit 101', 'Unit 102', 'Level 2', 'Unit 201', 'Shed']);
    expect(names(visibleRows(ordered, { ...base, expanded: new Set(['t']) }))).toEqual(['Tower A', 'Level 1', 'Level 2', 'Shed']);
    expect(names(visibleRows(ordered, { ...base, expanded: new Set(), filter: 'UNIT 10' }))).toEqual(['Tower A', 'Level 1', 'Unit 101', 'Unit 102']);
    expect(names(visibleRows(ordered, { ...base, selectedOnly: true, chosen: new Set(['u201']) }))).toEqual(['Tower A', 'Level 2', 'Unit 201']);
  });
});

describe('the locations screen', () => {
  it('reads "--" without inspections, "PASS" when passed, else done over total', () => {
    expect(cellText({ total: 0, completed: 0, cellStatus: 'none' })).toBe('--');
    expect(cellText({ total: 2, completed: 2, cellStatus: 'passed' })).toBe('PASS');
    expect(cellText({ total: 2, completed: 2, cellStatus: 'has_issues' })).toBe('2/2');
    expect(cellText({ total: 3, completed: 1, cellStatus: 'in_progress' })).toBe('1/3');
  });

  it('lays out an elevation as blocks of rows of cells and refuses depths that do not increase', () => {
    const m = elevation(TREE, { gdepth: 0, rdepth: 1, cdepth: 2 });
    expect(m.map((g) => [g.group.name, g.rows.map((r) => [r.row.name, r.cells.map((c) => c.name)])])).toEqual([
      ['Tower A', [['Level 1', ['Unit 101', 'Unit 102']], ['Level 2', ['Unit 201']]]],
      ['Shed', []],
    ]);
    // Rows two tiers below the group: the units hang under the tower directly.
    expect(elevation(TREE, { gdepth: 0, rdepth: 2, cdepth: 3 }).map((g) => g.rows.map((r) => r.row.name))).toEqual([['Unit 101', 'Unit 102', 'Unit 201'], []]);
    expect(elevationProblem({ gdepth: 0, rdepth: 1, cdepth: 2 }, 2)).toBeNull();
    for (const bad of [{ gdepth: 1, rdepth: 1, cdepth: 2 }, { gdepth: 0, rdepth: 2, cdepth: 1 }, { gdepth: 0, rdepth: 1, cdepth: 3 }])
      expect(elevationProblem(bad, 2)).toBe('Choose strictly increasing depths — Group by < Rows < Columns.');
    expect(depthsFromQuery(new URLSearchParams('view=elevation'))).toBeNull();
    expect(depthsFromQuery(new URLSearchParams('cdepth=3'))).toEqual({ gdepth: 0, rdepth: 1, cdepth: 3 });
  });

  it('offers a tier-name input per depth and compares names trimmed, ignoring trailing blanks', () => {
    expect(tierInputs(['Building'], 2)).toEqual(['Building', '', '']);
    expect(tierInputs(null, -1)).toEqual(['']);
    expect(tierInputs(['A', 'B', 'C', 'D'], 1)).toEqual(['A', 'B', 'C', 'D']);
    expect(tierNamesChanged(['Building', 'Level'], [' Building', 'Level ', '', ''])).toBe(false);
    expect(tierNamesChanged(['Building'], ['Building', 'Level'])).toBe(true);
    expect(tierNamesChanged(['Building', ''], ['', 'Building'])).toBe(true);
  });
});

describe('due dates of a plan', () => {
  const tasks = new Map<string, ProgramTask>([
    ['slab', { id: 'slab', name: 'Pour slab', startDate: '2026-02-27' }],
    ['open', { id: 'open', name: 'Unplanned', startDate: null }],
  ]);
  const linked = (programTaskId: string, offsetDays: number): Assignment => ({ mode: 'linked', dueDate: null, programTaskId, offsetDays });
  const manual = (dueDate: string): Assignment => ({ mode: 'manual', dueDate, programTaskId: null, offsetDays: 0 });
  const unset: Assignment = { mode: 'unset', dueDate: null, programTaskId: null, offsetDays: 0 };

  it('starts each row from what is stored: a task links it, else a date makes it manual', () => {
    expect(assignmentOf({ locationId: 'x', dueDate: '2026-03-01', programTaskId: 'slab', offsetDays: 2 })).toEqual(linked('slab', 2));
    expect(assignmentOf({ locationId: 'x', dueDate: '2026-03-01', programTaskId: null, offsetDays: 0 })).toEqual(manual('2026-03-01'));
    expect(assignmentOf(undefined)).toEqual(unset);
  });

  it('resolves a linked date from the task start in UTC calendar days; a task without a start has no date', () => {
    const cases: [Assignment, string | null, string][] = [
      [linked('slab', 3), '2026-03-02', 'Pour slab +3d → 2026-03-02'],
      [linked('slab', -27), '2026-01-31', 'Pour slab -27d → 2026-01-31'],
      [linked('slab', 0), '2026-02-27', 'Pour slab → 2026-02-27'],
      [linked('open', 1), null, 'Unplanned +1d → —'],
      [linked('gone', 0), null, 'Task missing → —'],
    ];
    for (const [a, date, text] of cases) {
      expect(resolvedDate(a, tasks)).toBe(date);
      expect(linkedText(a, tasks)).toBe(text);
    }
    // Not counted as overdue without a date.
    expect(dueCounts([linked('open', 0), manual('2026-01-01'), unset, linked('slab', 0)], tasks, '2026-02-01')).toEqual({
      set: 3, manual: 1, linked: 2, unset: 1, overdue: 1, total: 4,
    });
  });

  it('shifts own dates and linked offsets, leaves unset rows, and saves each kind as it is', () => {
    expect(shifted(manual('2026-03-01'), -1)).toEqual(manual('2026-02-28'));
    expect(shifted(linked('slab', 2), -1)).toEqual(linked('slab', 1));
    expect(shifted(unset, 5)).toEqual(unset);
    expect([shiftMessage(-1), shiftMessage(1), shiftMessage(7)]).toEqual(['Shifted dates by -1 day', 'Shifted dates by 1 day', 'Shifted dates by 7 days']);
    expect(addDaysUtc('2028-02-28', 1)).toBe('2028-02-29');
    expect(savedEntry('a', linked('slab', 4))).toEqual({ locationId: 'a', dueDate: null, programTaskId: 'slab', offsetDays: 4 });
    expect(savedEntry('a', manual('2026-03-01'))).toEqual({ locationId: 'a', dueDate: '2026-03-01', programTaskId: null, offsetDays: 0 });
    expect(savedEntry('a', unset)).toEqual({ locationId: 'a', dueDate: null, programTaskId: null, offsetDays: 0 });
    expect([offsetOf('3'), offsetOf('-2'), offsetOf('x'), offsetOf('1.5')]).toEqual([3, -2, 0, 0]);
  });

  it('sorts paths name by name with a path before those it starts, and groups at the deepest depth of at most 20', () => {
    const p = (...names: string[]): DueLocation[] => names.map((name) => ({ id: name, parentId: null, name }));
    const sorted = [p('B', 'Level 2'), p('A', 'Level 10'), p('A'), p('A', 'Level 1')].sort(comparePaths);
    expect(sorted.map((x) => x.map((l) => l.name).join('/'))).toEqual(['A', 'A/Level 1', 'A/Level 10', 'B/Level 2']);
    // 25 buildings, each with its own levels and units: no depth has at most 20 ancestors, so the top is used.
    const many = Array.from({ length: 25 }, (_, i) => [{ id: `b${i}`, parentId: null, name: `B${i}` }, { id: `l${i}`, parentId: null, name: 'L' }, { id: `u${i}`, parentId: null, name: `U${i}` }]);
    expect(defaultGroupDepth(many)).toBe(0);
    const few = Array.from({ length: 30 }, (_, i) => [{ id: 'b', parentId: null, name: 'B' }, { id: `l${i % 4}`, parentId: null, name: 'L' }, { id: `u${i}`, parentId: null, name: 'U' }]);
    expect(defaultGroupDepth(few)).toBe(1);
  });
});

describe("an item's activity panel", () => {
  it('reads each change as the report does, and names other actions in words', () => {
    const cases: [string, string | null, string | null, string][] = [
      ['result_changed', 'na', null, 'result -> N/A'],
      ['result_changed', null, null, 'result -> —'],
      ['value_changed', '', null, 'value -> (empty)'],
      ['notes_changed', 'Oil missing', null, 'note -> Oil missing'],
      ['rejected', null, 'Wrong grade', 'rejected - "Wrong grade"'],
      ['photo_added', null, null, 'photo added'],
    ];
    for (const [action, newValue, comment, text] of cases) expect(activityChange({ action, newValue, comment })).toBe(text);
  });
});
