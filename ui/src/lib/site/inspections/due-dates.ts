// A location-based plan's due dates: one assignment per matching location, with no date, a date of its
// own, or a date that follows a program task (the task's start plus an offset in days). Rows are sorted
// and grouped by the tree; bulk changes set or shift every date at once.

export type DueMode = 'unset' | 'manual' | 'linked';
export interface Assignment {
  mode: DueMode;
  dueDate: string | null;
  programTaskId: string | null;
  offsetDays: number;
}
export interface StoredDueDate {
  locationId: string;
  dueDate: string | null;
  programTaskId: string | null;
  offsetDays: number;
}
export interface ProgramTask {
  id: string;
  name: string;
  programName?: string;
  startDate: string | null;
  isParent?: boolean;
}
export interface DueLocation {
  id: string;
  parentId: string | null;
  name: string;
}

/** The assignment a stored row starts as: linked when it names a task, else manual when it has a date. */
export function assignmentOf(row: StoredDueDate | undefined): Assignment {
  if (row?.programTaskId) return { mode: 'linked', dueDate: null, programTaskId: row.programTaskId, offsetDays: row.offsetDays ?? 0 };
  if (row?.dueDate) return { mode: 'manual', dueDate: row.dueDate, programTaskId: null, offsetDays: 0 };
  return { mode: 'unset', dueDate: null, programTaskId: null, offsetDays: 0 };
}

/** A date plus whole days, both read and written as UTC calendar days. */
export function addDaysUtc(date: string, days: number): string | null {
  const t = Date.parse(`${date}T00:00:00Z`);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(date) || Number.isNaN(t)) return null;
  return new Date(t + days * 86_400_000).toISOString().slice(0, 10);
}

/** The date an assignment stands for; a link to a missing task or one without a start has none. */
export function resolvedDate(a: Assignment, tasks: Map<string, ProgramTask>): string | null {
  if (a.mode === 'manual') return a.dueDate;
  if (a.mode === 'unset') return null;
  const start = a.programTaskId ? tasks.get(a.programTaskId)?.startDate : null;
  return start ? addDaysUtc(start, a.offsetDays) : null;
}

/** What a linked cell reads: "{task} +3d → 2026-03-04", "Task missing → —". */
export function linkedText(a: Assignment, tasks: Map<string, ProgramTask>): string {
  const task = a.programTaskId ? tasks.get(a.programTaskId) : undefined;
  const offset = a.offsetDays > 0 ? ` +${a.offsetDays}d` : a.offsetDays < 0 ? ` ${a.offsetDays}d` : '';
  return `${task ? task.name : 'Task missing'}${offset} → ${resolvedDate(a, tasks) ?? '—'}`;
}

/** Each location's path of names from the top, by id. */
export function pathsOf(locations: DueLocation[]): Map<string, DueLocation[]> {
  const byId = new Map(locations.map((l) => [l.id, l]));
  const out = new Map<string, DueLocation[]>();
  for (const l of locations) {
    const path: DueLocation[] = [];
    for (let at: DueLocation | undefined = l; at && path.length < 100; at = at.parentId ? byId.get(at.parentId) : undefined) path.unshift(at);
    out.set(l.id, path);
  }
  return out;
}

/** Paths compared name by name; a path that is the start of the other comes first. */
export function comparePaths(a: DueLocation[], b: DueLocation[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    const c = a[i].name.localeCompare(b[i].name);
    if (c !== 0) return c;
  }
  return a.length - b.length;
}

/**
 * The depth rows are grouped by at first: the deepest whose number of distinct ancestors (rows too shallow
 * counting as one more, "none") is at most 20; the shallowest when no depth qualifies.
 */
export function defaultGroupDepth(paths: DueLocation[][]): number {
  const deepest = paths.reduce((m, p) => Math.max(m, p.length - 1), 0);
  for (let d = deepest; d >= 0; d--) {
    const distinct = new Set(paths.map((p) => p[d]?.id ?? null));
    if (distinct.size <= 20) return d;
  }
  return 0;
}

export type DueFilter = 'all' | 'set' | 'unset' | 'manual' | 'linked' | 'overdue';
export const DUE_FILTER_LABELS: Record<DueFilter, string> = {
  all: 'All', set: 'Set', unset: 'Unset', manual: 'Manual', linked: 'Linked', overdue: 'Overdue',
};

export function matchesFilter(a: Assignment, filter: DueFilter, resolved: string | null, today: string): boolean {
  switch (filter) {
    case 'all': return true;
    case 'set': return a.mode !== 'unset';
    case 'overdue': return resolved !== null && resolved < today;
    default: return a.mode === filter;
  }
}

export interface DueCounts {
  set: number;
  manual: number;
  linked: number;
  unset: number;
  overdue: number;
  total: number;
}
export function dueCounts(assignments: Assignment[], tasks: Map<string, ProgramTask>, today: string): DueCounts {
  const c: DueCounts = { set: 0, manual: 0, linked: 0, unset: 0, overdue: 0, total: assignments.length };
  for (const a of assignments) {
    c[a.mode]++;
    const r = resolvedDate(a, tasks);
    if (r !== null && r < today) c.overdue++;
  }
  c.set = c.manual + c.linked;
  return c;
}

/** Every date moved by n days: own dates move, linked ones change their offset, unset ones stay unset. */
export function shifted(a: Assignment, days: number): Assignment {
  if (a.mode === 'manual' && a.dueDate) return { ...a, dueDate: addDaysUtc(a.dueDate, days) };
  if (a.mode === 'linked') return { ...a, offsetDays: a.offsetDays + days };
  return a;
}

export const shiftMessage = (days: number) => `Shifted dates by ${days} ${Math.abs(days) === 1 ? 'day' : 'days'}`;

/** What is saved for a location: its own date, or its task and offset, or nothing. */
export function savedEntry(locationId: string, a: Assignment): StoredDueDate {
  if (a.mode === 'manual' && a.dueDate) return { locationId, dueDate: a.dueDate, programTaskId: null, offsetDays: 0 };
  if (a.mode === 'linked' && a.programTaskId) return { locationId, dueDate: null, programTaskId: a.programTaskId, offsetDays: a.offsetDays };
  return { locationId, dueDate: null, programTaskId: null, offsetDays: 0 };
}

/** A typed offset; anything that is not a whole number counts as 0. */
export function offsetOf(text: string): number {
  const n = Number(text);
  return Number.isInteger(n) ? n : 0;
}
