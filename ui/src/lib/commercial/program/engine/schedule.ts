// The scheduling run: the critical path method on working days. Leaf tasks are ordered by their links
// (ready tasks in task-list order), a forward pass gives the early dates, a backward pass the late dates,
// and from both come total float and the critical path. Summary tasks roll up their children. Nothing
// here throws: problems become warnings and conflict messages on the tasks.
import { CalendarModels, dayDate, dayIndex, type CalendarModel } from './calendar';
import type { EngineDependency, EngineTask, ScheduleInput, ScheduleOutput, ScheduleWarning, TaskResult } from './types';

export const CYCLE_WARNING = 'Circular dependency detected in schedule. Some tasks could not be scheduled.';

interface Dates {
  es: number;
  ef: number;
  /** Hours of the early finish day left for successors. */
  leftover: number;
  ls: number;
  lf: number;
}

/** A link as the passes walk it: the task at the other end by position, its kind and lag. */
interface Link {
  other: number;
  type: EngineDependency['type'];
  lag: number;
}

interface Requirement {
  day: number;
  /** Hours of that day the task may use; null = the whole day. */
  limit: number | null;
}

/** A binary heap of task positions: Kahn's ready list, always handing out the earliest task in the list. */
class ReadyHeap {
  private readonly items: number[] = [];
  get size() {
    return this.items.length;
  }
  push(v: number) {
    const a = this.items;
    a.push(v);
    let i = a.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (a[p] <= v) break;
      a[i] = a[p];
      i = p;
    }
    a[i] = v;
  }
  pop(): number {
    const a = this.items;
    const top = a[0];
    const last = a.pop()!;
    if (a.length > 0) {
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        if (l >= a.length) break;
        const r = l + 1;
        const c = r < a.length && a[r] < a[l] ? r : l;
        if (a[c] >= last) break;
        a[i] = a[c];
        i = c;
      }
      a[i] = last;
    }
    return top;
  }
}

const todayDate = () => new Date().toISOString().slice(0, 10);
const date = (day: number) => dayDate(day);
const parse = (value: string | null | undefined) => {
  if (!value) return null;
  const d = dayIndex(value);
  return Number.isFinite(d) ? d : null;
};

export function schedule(input: ScheduleInput): ScheduleOutput {
  const out: ScheduleOutput = { results: {}, warnings: [], updates: [] };
  const { tasks } = input;
  if (tasks.length === 0) return out;

  const calendars = new CalendarModels(input.calendars, input.exceptions);
  const calendarOf = (t: EngineTask): CalendarModel => calendars.get(t.calendarId ?? input.defaultCalendarId);
  const projectStart = parse(input.projectStartDate) ?? dayIndex(input.today ?? todayDate());
  const threshold = Number.isFinite(input.criticalPathThreshold) ? input.criticalPathThreshold : 0;

  // Summary tasks are the parents; only links between two leaf tasks are scheduled.
  const position = new Map<string, number>();
  tasks.forEach((t, i) => position.set(t.id, i));
  const isParent = new Uint8Array(tasks.length);
  for (const t of tasks) {
    const p = t.parentId === null ? undefined : position.get(t.parentId);
    if (p !== undefined) isParent[p] = 1;
  }
  const isLeaf = (i: number | undefined): i is number => i !== undefined && isParent[i] === 0;

  const preds: Link[][] = tasks.map(() => []);
  const succs: Link[][] = tasks.map(() => []);
  const inDegree = new Int32Array(tasks.length);
  for (const d of input.dependencies) {
    const to = position.get(d.toTaskId);
    const from = position.get(d.fromTaskId);
    if (!isLeaf(to)) continue;
    if (from === undefined) {
      out.warnings.push({ taskId: d.toTaskId, type: 'missing_predecessor', message: `Predecessor ${d.fromTaskId} has no calculated dates` });
      continue;
    }
    if (!isLeaf(from) || from === to) continue;
    const lag = Math.trunc(Number(d.lagDays) || 0);
    preds[to].push({ other: from, type: d.type, lag });
    succs[from].push({ other: to, type: d.type, lag });
    inDegree[to]++;
  }

  // Kahn's algorithm, ready tasks taken in task-list order.
  const order: number[] = [];
  const ready = new ReadyHeap();
  for (let i = 0; i < tasks.length; i++) if (isParent[i] === 0 && inDegree[i] === 0) ready.push(i);
  while (ready.size > 0) {
    const i = ready.pop();
    order.push(i);
    for (const d of succs[i]) if (--inDegree[d.other] === 0) ready.push(d.other);
  }
  let leafCount = 0;
  for (let i = 0; i < tasks.length; i++) if (isParent[i] === 0) leafCount++;
  if (order.length < leafCount) out.warnings.push({ taskId: null, type: 'constraint_conflict', message: CYCLE_WARNING });

  const dates: (Dates | undefined)[] = new Array(tasks.length);
  const constraintWarning = new Map<number, string>();
  const warnConstraint = (i: number, message: string) => {
    constraintWarning.set(i, message);
    out.warnings.push({ taskId: tasks[i].id, type: 'constraint_conflict', message });
  };

  const cals: CalendarModel[] = new Array(tasks.length);
  for (const i of order) cals[i] = calendarOf(tasks[i]);

  // Forward pass.
  for (const i of order) {
    const t = tasks[i];
    const cal = cals[i];
    const duration = Number.isFinite(t.duration) ? t.duration : 0;
    if (t.schedulingMode === 'manual') {
      const es = parse(t.startDate) ?? projectStart;
      const computed = cal.finishFromStart(es, duration);
      const stored = parse(t.finishDate);
      const ef = stored ?? computed.finish;
      dates[i] = { es, ef, leftover: ef === computed.finish ? computed.leftover : 0, ls: es, lf: ef };
      continue;
    }

    let start: Requirement | null = null;
    let finishReq: number | null = null;
    for (const d of preds[i]) {
      const p = dates[d.other];
      if (!p) {
        out.warnings.push({ taskId: t.id, type: 'missing_predecessor', message: `Predecessor ${tasks[d.other].id} has no calculated dates` });
        continue;
      }
      const lag = d.lag;
      let req: Requirement | null = null;
      switch (d.type) {
        case 'ss':
          req = { day: cal.addWorkingDays(p.es, lag), limit: null };
          break;
        case 'ff':
          finishReq = Math.max(finishReq ?? -Infinity, cal.addWorkingDays(p.ef, lag));
          break;
        case 'sf':
          finishReq = Math.max(finishReq ?? -Infinity, cal.addWorkingDays(p.es, lag));
          break;
        default:
          if (lag === 0 && p.leftover > 1e-9) req = { day: p.ef, limit: p.leftover };
          else req = { day: cal.addWorkingDays(cal.addWorkingDays(p.ef, 1), lag), limit: null };
      }
      if (!req) continue;
      if (!start || req.day > start.day) start = req;
      else if (req.day === start.day) start = { day: start.day, limit: req.limit === null || start.limit === null ? null : Math.min(req.limit, start.limit) };
    }
    let es = start ? start.day : projectStart;
    let limit = start ? start.limit : null;
    const move = (day: number) => {
      if (day !== es) limit = null;
      es = day;
    };
    if (finishReq !== null) {
      const fromFinish = cal.startFromFinish(finishReq, duration);
      if (fromFinish > es) move(fromFinish);
    }

    const cd = parse(t.constraintDate);
    if (cd !== null) {
      switch (t.constraintType) {
        case 'snet':
          if (cd > es) move(cd);
          break;
        case 'snlt':
          if (cd < es) warnConstraint(i, `Start No Later Than ${date(cd)} conflicts with earliest start ${date(es)}`);
          break;
        case 'mso':
          if (cd < es) warnConstraint(i, `Must Start On ${date(cd)} conflicts with earliest start ${date(es)}`);
          move(cd);
          break;
        case 'mfo':
          move(cal.startFromFinish(cd, duration));
          break;
      }
    }
    move(cal.nextWorkingDay(es));
    let { finish: ef, leftover } = cal.finishFromStart(es, duration, limit);
    if (cd !== null && ((t.constraintType === 'fnet' && cd > ef) || t.constraintType === 'mfo')) {
      ef = cd;
      es = cal.startFromFinish(cd, duration);
      const again = cal.finishFromStart(es, duration);
      leftover = again.finish === ef ? again.leftover : 0;
    }
    dates[i] = { es, ef, leftover, ls: es, lf: ef };
  }

  // Project finish: the latest early finish.
  let projectFinish = -Infinity;
  for (const i of order) projectFinish = Math.max(projectFinish, dates[i]!.ef);
  if (!Number.isFinite(projectFinish)) projectFinish = projectStart;

  // Backward pass.
  for (let k = order.length - 1; k >= 0; k--) {
    const i = order[k];
    const t = tasks[i];
    const own = dates[i]!;
    if (t.schedulingMode === 'manual') continue;
    const cal = cals[i];
    const duration = Number.isFinite(t.duration) ? t.duration : 0;
    let lf = projectFinish;
    let startLimit = Infinity;
    for (const d of succs[i]) {
      const s = dates[d.other];
      if (!s) continue;
      const lag = d.lag;
      switch (d.type) {
        case 'ss':
          startLimit = Math.min(startLimit, cal.addWorkingDays(s.ls, -lag));
          break;
        case 'sf':
          startLimit = Math.min(startLimit, cal.addWorkingDays(s.lf, -lag));
          break;
        case 'ff':
          lf = Math.min(lf, cal.addWorkingDays(s.lf, -lag));
          break;
        default:
          lf = Math.min(lf, cal.addWorkingDays(cal.addWorkingDays(s.ls, -1), -lag));
      }
    }
    let ls = cal.startFromFinish(lf, duration);
    if (startLimit < ls) {
      ls = startLimit;
      lf = cal.finishFromStart(ls, duration).finish;
    }
    const cd = parse(t.constraintDate);
    if (cd !== null) {
      switch (t.constraintType) {
        case 'fnlt':
          if (cd < lf) {
            lf = cd;
            ls = cal.startFromFinish(lf, duration);
          }
          break;
        case 'snlt':
          if (cd < ls) {
            ls = cd;
            lf = cal.finishFromStart(ls, duration).finish;
          }
          break;
        case 'mso':
          ls = cd;
          lf = cal.finishFromStart(ls, duration).finish;
          break;
        case 'mfo':
          lf = cd;
          ls = cal.startFromFinish(lf, duration);
          break;
      }
    }
    own.ls = ls;
    own.lf = lf;
  }

  // Results of the ordered tasks.
  for (const i of order) {
    const t = tasks[i];
    const d = dates[i]!;
    const cal = cals[i];
    const auto = t.schedulingMode !== 'manual';
    const totalFloat = cal.workingDaysBetween(d.es, d.ls) || 0;
    let conflict = constraintWarning.get(i) ?? null;
    if (totalFloat < 0) {
      const message = `Task has negative float (${totalFloat} days) — schedule is infeasible`;
      out.warnings.push({ taskId: t.id, type: 'negative_float', message });
      conflict ??= message;
    }
    const hours = cal.hours(d.ef);
    out.results[t.id] = {
      earlyStart: date(d.es),
      earlyFinish: date(d.ef),
      lateStart: date(d.ls),
      lateFinish: date(d.lf),
      totalFloat,
      isCritical: auto && totalFloat <= threshold,
      constraintConflict: conflict,
      finishDayFraction: hours > 0 ? (hours - Math.min(d.leftover, hours)) / hours : 1,
    };
  }

  // Summary tasks: the earliest start and latest finish of their descendants, deepest first.
  const children: number[][] = tasks.map(() => []);
  for (let i = 0; i < tasks.length; i++) {
    const p = tasks[i].parentId === null ? undefined : position.get(tasks[i].parentId!);
    if (p !== undefined && p !== i) children[p].push(i);
  }
  const span: ({ es: number; ef: number } | null | undefined)[] = new Array(tasks.length);
  const rollUp = (root: number): { es: number; ef: number } | null => {
    // An explicit stack, so that deep outlines (or a parent loop in bad data) cannot overflow or hang.
    const stack: [number, number][] = [[root, 0]];
    const onStack = new Set<number>([root]);
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      const [i, next] = top;
      if (next < children[i].length) {
        top[1]++;
        const c = children[i][next];
        if (span[c] === undefined && !onStack.has(c) && isParent[c] === 1) {
          stack.push([c, 0]);
          onStack.add(c);
        }
        continue;
      }
      let es = Infinity;
      let ef = -Infinity;
      for (const c of children[i]) {
        const s = isParent[c] === 1 ? span[c] : dates[c];
        if (!s) continue;
        es = Math.min(es, s.es);
        ef = Math.max(ef, s.ef);
      }
      span[i] = Number.isFinite(es) ? { es, ef } : null;
      stack.pop();
      onStack.delete(i);
    }
    return span[root] ?? null;
  };
  for (let i = 0; i < tasks.length; i++) {
    if (isParent[i] === 0) continue;
    const s = span[i] === undefined ? rollUp(i) : span[i];
    if (!s) continue;
    out.results[tasks[i].id] = {
      earlyStart: date(s.es),
      earlyFinish: date(s.ef),
      lateStart: null,
      lateFinish: null,
      totalFloat: 0,
      isCritical: false,
      constraintConflict: null,
      finishDayFraction: 1,
    };
  }

  // As late as possible: automatic leaf tasks take their late dates.
  for (const i of order) {
    const t = tasks[i];
    if (t.schedulingMode === 'manual' || t.constraintType !== 'alap') continue;
    const r = out.results[t.id];
    r.earlyStart = r.lateStart;
    r.earlyFinish = r.lateFinish;
    r.totalFloat = 0;
    r.isCritical = true;
  }

  // Write-back: automatic tasks whose dates moved.
  for (const t of tasks) {
    if (t.schedulingMode === 'manual') continue;
    const r = out.results[t.id];
    if (!r || !r.earlyStart || !r.earlyFinish) continue;
    if (r.earlyStart !== t.startDate || r.earlyFinish !== t.finishDate) out.updates.push({ id: t.id, startDate: r.earlyStart, finishDate: r.earlyFinish });
  }
  return out;
}

/** Collects warnings by task for the task table. */
export function warningsByTask(warnings: ScheduleWarning[]): Map<string, ScheduleWarning[]> {
  const map = new Map<string, ScheduleWarning[]>();
  for (const w of warnings) {
    if (!w.taskId) continue;
    const list = map.get(w.taskId);
    if (list) list.push(w);
    else map.set(w.taskId, [w]);
  }
  return map;
}

export type { TaskResult };
