// Filters of the task table: conditions on task fields joined by "and" or "or", the built-in views, and
// the rows a filter keeps (every matching task with all its ancestors).
import type { TaskResult } from '../engine/types';
import type { ProgramTask } from './types';

export type FilterField =
  | 'name' | 'duration' | 'startDate' | 'finishDate' | 'completionPercent' | 'schedulingMode' | 'resources' | 'notes'
  | 'priority' | 'outlineLevel' | 'isMilestone' | 'isCritical' | 'float';
export type FilterOperator =
  | 'equals' | 'not_equals' | 'contains' | 'not_contains' | 'greater_than' | 'less_than' | 'greater_equal' | 'less_equal'
  | 'is_empty' | 'is_not_empty' | 'within_days';

export interface FilterCondition {
  field: FilterField;
  operator: FilterOperator;
  value: string;
}

export interface FilterConfig {
  conditions: FilterCondition[];
  logic: 'and' | 'or';
}

export interface BuiltInView {
  name: string;
  description: string;
  filter: FilterConfig;
}

export const BUILT_IN_VIEWS: BuiltInView[] = [
  { name: 'Critical Path', description: 'Tasks with zero float', filter: { logic: 'and', conditions: [{ field: 'isCritical', operator: 'equals', value: 'true' }] } },
  { name: 'Milestones Only', description: 'Zero-duration tasks', filter: { logic: 'and', conditions: [{ field: 'isMilestone', operator: 'equals', value: 'true' }] } },
  {
    name: '4 Week Lookahead',
    description: 'Tasks starting or finishing within 28 days',
    filter: { logic: 'or', conditions: [{ field: 'startDate', operator: 'within_days', value: '28' }, { field: 'finishDate', operator: 'within_days', value: '28' }] },
  },
  { name: 'Incomplete Tasks', description: 'Tasks not yet complete', filter: { logic: 'and', conditions: [{ field: 'completionPercent', operator: 'less_than', value: '100' }] } },
  { name: 'Not Started', description: 'Tasks with no progress', filter: { logic: 'and', conditions: [{ field: 'completionPercent', operator: 'equals', value: '0' }] } },
];

function fieldValue(t: ProgramTask, r: TaskResult | undefined, field: FilterField): string | number | boolean | null {
  switch (field) {
    case 'name': return t.name;
    case 'duration': return t.duration;
    case 'startDate': return r?.earlyStart ?? t.startDate;
    case 'finishDate': return r?.earlyFinish ?? t.finishDate;
    case 'completionPercent': return t.completionPercent;
    case 'schedulingMode': return t.schedulingMode;
    case 'resources': return t.resources.map((x) => x.name).join(', ');
    case 'notes': return t.notes;
    case 'priority': return t.priority;
    case 'outlineLevel': return t.outlineLevel;
    case 'isMilestone': return t.duration === 0;
    case 'isCritical': return r?.isCritical ?? false;
    case 'float': return r ? r.totalFloat : null;
  }
}

const DAY_MS = 86_400_000;

/** Whether one task meets one condition; `now` is the current instant (for within_days). */
export function meets(t: ProgramTask, r: TaskResult | undefined, c: FilterCondition, now: Date = new Date()): boolean {
  const v = fieldValue(t, r, c.field);
  const text = v === null || v === undefined ? '' : String(v);
  switch (c.operator) {
    case 'equals': return text === c.value;
    case 'not_equals': return text !== c.value;
    case 'contains': return text.toLowerCase().includes(c.value.toLowerCase());
    case 'not_contains': return !text.toLowerCase().includes(c.value.toLowerCase());
    case 'is_empty': return text === '';
    case 'is_not_empty': return text !== '';
    case 'within_days': {
      if (!text) return false;
      const at = Date.parse(`${text.slice(0, 10)}T00:00:00Z`);
      const days = Number(c.value);
      const from = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
      return Number.isFinite(at) && Number.isFinite(days) && at >= from && at <= from + days * DAY_MS;
    }
  }
  const a = Number(v);
  const b = Number(c.value);
  if (text === '' || !Number.isFinite(a) || !Number.isFinite(b)) return false;
  switch (c.operator) {
    case 'greater_than': return a > b;
    case 'less_than': return a < b;
    case 'greater_equal': return a >= b;
    case 'less_equal': return a <= b;
  }
  return false;
}

/** The rows a filter keeps, in their order: the tasks that match and all their ancestors. */
export function filterRows(rows: ProgramTask[], all: ReadonlyMap<string, ProgramTask>, results: Record<string, TaskResult>, filter: FilterConfig | null, now: Date = new Date()): ProgramTask[] {
  if (!filter || filter.conditions.length === 0) return rows;
  const keep = new Set<string>();
  for (const t of all.values()) {
    const r = results[t.id];
    const match = filter.logic === 'or' ? filter.conditions.some((c) => meets(t, r, c, now)) : filter.conditions.every((c) => meets(t, r, c, now));
    if (!match) continue;
    let id: string | null = t.id;
    for (let guard = 0; id && !keep.has(id) && guard < 10_000; guard++) {
      keep.add(id);
      id = all.get(id)?.parentId ?? null;
    }
  }
  return rows.filter((t) => keep.has(t.id));
}
