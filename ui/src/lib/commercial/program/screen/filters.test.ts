import { describe, expect, it } from 'vitest';
import type { TaskResult } from '../engine/types';
import { BUILT_IN_VIEWS, filterRows, meets, type FilterCondition } from './filters';
import type { ProgramTask } from './types';

const now = new Date('2026-03-02T10:00:00Z');
function task(id: string, extra: Partial<ProgramTask> = {}): ProgramTask {
  return {
    id, parentId: null, name: id, duration: 2, isEstimated: false, startDate: '2026-03-02', finishDate: '2026-03-03', completionPercent: 0,
    schedulingMode: 'auto', constraintType: 'asap', constraintDate: null, deadline: null, calendarId: null, priority: 500, resources: [],
    notes: null, sortOrder: '1', outlineLevel: 0, barStyle: null, locationId: null, costBudget: null, costActual: null, ...extra,
  };
}
const result = (extra: Partial<TaskResult> = {}): TaskResult => ({
  earlyStart: '2026-03-02', earlyFinish: '2026-03-03', lateStart: null, lateFinish: null, totalFloat: 0, isCritical: false, constraintConflict: null, finishDayFraction: 1, ...extra,
});

describe('filter conditions', () => {
  const t = task('t', { name: 'Pour Level 3 slab', resources: [{ name: 'Acme Concrete' }, { name: 'Crane' }], priority: 700, completionPercent: 40 });
  it.each<[FilterCondition, boolean]>([
    [{ field: 'name', operator: 'contains', value: 'level 3' }, true],
    [{ field: 'name', operator: 'not_contains', value: 'slab' }, false],
    [{ field: 'name', operator: 'equals', value: 'Pour Level 3 slab' }, true],
    [{ field: 'resources', operator: 'equals', value: 'Acme Concrete, Crane' }, true],
    [{ field: 'priority', operator: 'greater_than', value: '650' }, true],
    [{ field: 'completionPercent', operator: 'greater_equal', value: '40' }, true],
    [{ field: 'completionPercent', operator: 'less_equal', value: '39' }, false],
    [{ field: 'notes', operator: 'is_empty', value: '' }, true],
    [{ field: 'notes', operator: 'is_not_empty', value: '' }, false],
    [{ field: 'notes', operator: 'less_than', value: '5' }, false],
    [{ field: 'schedulingMode', operator: 'not_equals', value: 'manual' }, true],
    [{ field: 'startDate', operator: 'within_days', value: '28' }, false],
    [{ field: 'finishDate', operator: 'within_days', value: '28' }, true],
    [{ field: 'float', operator: 'greater_than', value: '2' }, true],
  ])('%j gives %s', (condition, expected) => {
    expect(meets(t, result({ earlyStart: '2026-02-20', earlyFinish: '2026-03-29', totalFloat: 3 }), condition, now)).toBe(expected);
  });
});

describe('built-in views', () => {
  const tasks = [
    task('stage'),
    task('a', { parentId: 'stage', outlineLevel: 1 }),
    task('m', { parentId: 'stage', outlineLevel: 1, duration: 0 }),
    task('done', { completionPercent: 100, startDate: '2026-06-01', finishDate: '2026-06-05' }),
  ];
  const all = new Map(tasks.map((t) => [t.id, t]));
  const results: Record<string, TaskResult> = {
    stage: result(),
    a: result({ isCritical: true }),
    m: result(),
    done: result({ earlyStart: '2026-06-01', earlyFinish: '2026-06-05' }),
  };
  const view = (name: string) => BUILT_IN_VIEWS.find((v) => v.name === name)!.filter;
  it.each([
    ['Critical Path', ['stage', 'a']],
    ['Milestones Only', ['stage', 'm']],
    ['4 Week Lookahead', ['stage', 'a', 'm']],
    ['Incomplete Tasks', ['stage', 'a', 'm']],
    ['Not Started', ['stage', 'a', 'm']],
  ])('%s keeps the matching tasks with their ancestors', (name, ids) => {
    expect(filterRows(tasks, all, results, view(name), now).map((t) => t.id)).toEqual(ids);
  });

  it('no filter keeps every row', () => {
    expect(filterRows(tasks, all, results, null, now)).toBe(tasks);
  });
});
