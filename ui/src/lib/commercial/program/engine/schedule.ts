// The scheduling run: the critical path method on working days. Leaf tasks are ordered by their links
// (ready tasks in task-list order), a forward pass gives the early dates, a backward pass the late dates,
// and from both come total float and the critical path. Summary tasks roll up their children. Nothing
// here throws: problems become warnings and conflict messages on the tasks.
import { CalendarModels, dayDate, dayIndex, type CalendarModel } from './calendar';
import type { EngineDependency, EngineTask, ScheduleInput, ScheduleOutput, ScheduleWarning, TaskResult } from './types';

export const CYCLE_WARNING = 'Circular dependency detected in schedule. Some tasks could not be scheduled.';

const FS = 0;
const SS = 1;
const FF = 2;
const SF = 3;
const LINK_CODES: Record<string, number> = { fs: FS, ss: SS, ff: FF, sf: SF };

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

  // The links between leaf tasks, resolved to positions once and kept as compressed rows of typed arrays
  // (by successor for the forward pass, by predecessor for the backward pass).
  const n = tasks.length;
  const deps = input.dependencies;
  const linkFrom = new Int32Array(deps.length).fill(-1);
  const linkTo = new Int32Array(deps.length).fill(-1);
  const predCount = new Int32Array(n + 1);
  const succCount = new Int32Array(n + 1);
  for (let k = 0; k < deps.length; k++) {
    const d = deps[k];
    const to = position.get(d.toTaskId);
    const from = position.get(d.fromTaskId);
    if (!isLeaf(to)) continue;
    if (from === undefined) {
      out.warnings.push({ taskId: d.toTaskId, type: 'missing_predecessor', message: `Predecessor ${d.fromTaskId} has no calculated dates` });
      continue;
    }
    if (!isLeaf(from) || from === to) continue;
    linkFrom[k] = from;
    linkTo[k] = to;
    predCount[to + 1]++;
    succCount[from + 1]++;
  }
  for (let i = 0; i < n; i++) {
    predCount[i + 1] += predCount[i];
    succCount[i + 1] += succCount[i];
  }
  const links = predCount[n];
  const predOther = new Int32Array(links);
  const predType = new Uint8Array(links);
  const predLag = new Int32Array(links);
  const succOther = new Int32Array(links);
  const succType = new Uint8Array(links);
  const succLag = new Int32Array(links);
  {
    const predFill = predCount.slice(0, n);
    const succFill = succCount.slice(0, n);
    for (let k = 0; k < deps.length; k++) {
      const from = linkFrom[k];
      const to = linkTo[k];
      if (from < 0) continue;
      const type = LINK_CODES[deps[k].type] ?? FS;
      const lag = Math.trunc(Number(deps[k].lagDays) || 0);
      const p = predFill[to]++;
      predOther[p] = from;
      predType[p] = type;
      predLag[p] = lag;
      const q = succFill[from]++;
      succOther[q] = to;
      succType[q] = type;
      succLag[q] = lag;
    }
  }
  const inDegree = new Int32Array(n);
  for (let i = 0; i < n; i++) inDegree[i] = predCount[i + 1] - predCount[i];

  // Kahn's algorithm, ready tasks taken in task-list order.
  const order: number[] = [];
  const ready = new ReadyHeap();
  for (let i = 0; i < n; i++) if (isParent[i] === 0 && inDegree[i] === 0) ready.push(i);
  while (ready.size > 0) {
    const i = ready.pop();
    order.push(i);
    for (let q = succCount[i]; q < succCount[i + 1]; q++) if (--inDegree[succOther[q]] === 0) ready.push(succOther[q]);
  }
  let leafCount = 0;
  for (let i = 0; i < n; i++) if (isParent[i] === 0) leafCount++;
  if (order.length < leafCount) out.warnings.push({ taskId: null, type: 'constraint_conflict', message: CYCLE_WARNING });

  // Dates by position: early and late start and finish, the finish day's leftover hours.
  const ES = new Float64Array(n);
  const EF = new Float64Array(n);
  const LS = new Float64Array(n);
  const LF = new Float64Array(n);
  const leftoverOf = new Float64Array(n);
  const scheduled = new Uint8Array(n);
  const constraintWarning = new Map<number, string>();
  const warnConstraint = (i: number, message: string) => {
    constraintWarning.set(i, message);
    out.warnings.push({ taskId: tasks[i].id, type: 'constraint_conflict', message });
  };

  const cals: CalendarModel[] = new Array(n);
  for (const i of order) cals[i] = calendarOf(tasks[i]);

  // Forward pass.
  for (const i of order) {
    const t = tasks[i];
    const cal = cals[i];
    const duration = Number.isFinite(t.duration) ? t.duration : 0;
    scheduled[i] = 1;
    if (t.schedulingMode === 'manual') {
      const es = parse(t.startDate) ?? projectStart;
      const computed = cal.finishFromStart(es, duration);
      const stored = parse(t.finishDate);
      const ef = stored ?? computed.finish;
      ES[i] = LS[i] = es;
      EF[i] = LF[i] = ef;
      leftoverOf[i] = ef === computed.finish ? computed.leftover : 0;
      continue;
    }

    // The latest start requirement (with the hours of that day it may use, -1 = the whole day) and
    // the latest finish requirement.
    let startDay = -Infinity;
    let limit = -1;
    let finishReq = -Infinity;
    for (let p = predCount[i]; p < predCount[i + 1]; p++) {
      const o = predOther[p];
      if (scheduled[o] === 0) {
        out.warnings.push({ taskId: t.id, type: 'missing_predecessor', message: `Predecessor ${tasks[o].id} has no calculated dates` });
        continue;
      }
      const lag = predLag[p];
      let day: number;
      let dayLimit = -1;
      switch (predType[p]) {
        case SS:
          day = cal.addWorkingDays(ES[o], lag);
          break;
        case FF:
          finishReq = Math.max(finishReq, cal.addWorkingDays(EF[o], lag));
          continue;
        case SF:
          finishReq = Math.max(finishReq, cal.addWorkingDays(ES[o], lag));
          continue;
        default:
          if (lag === 0 && leftoverOf[o] > 1e-9) {
            day = EF[o];
            dayLimit = leftoverOf[o];
          } else day = cal.addWorkingDays(cal.addWorkingDays(EF[o], 1), lag);
      }
      if (day > startDay) {
        startDay = day;
        limit = dayLimit;
      } else if (day === startDay) limit = limit < 0 || dayLimit < 0 ? -1 : Math.min(limit, dayLimit);
    }
    let es = Number.isFinite(startDay) ? startDay : projectStart;
    if (!Number.isFinite(startDay)) limit = -1;
    const move = (day: number) => {
      if (day !== es) limit = -1;
      es = day;
    };
    if (Number.isFinite(finishReq)) {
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
    let { finish: ef, leftover } = cal.finishFromStart(es, duration, limit < 0 ? null : limit);
    if (cd !== null && ((t.constraintType === 'fnet' && cd > ef) || t.constraintType === 'mfo')) {
      ef = cd;
      es = cal.startFromFinish(cd, duration);
      const again = cal.finishFromStart(es, duration);
      leftover = again.finish === ef ? again.leftover : 0;
    }
    ES[i] = LS[i] = es;
    EF[i] = LF[i] = ef;
    leftoverOf[i] = leftover;
  }

  // Project finish: the latest early finish.
  let projectFinish = -Infinity;
  for (const i of order) projectFinish = Math.max(projectFinish, EF[i]);
  if (!Number.isFinite(projectFinish)) projectFinish = projectStart;

  // Backward pass.
  for (let k = order.length - 1; k >= 0; k--) {
    const i = order[k];
    const t = tasks[i];
    if (t.schedulingMode === 'manual') continue;
    const cal = cals[i];
    const duration = Number.isFinite(t.duration) ? t.duration : 0;
    let lf = projectFinish;
    let startLimit = Infinity;
    for (let q = succCount[i]; q < succCount[i + 1]; q++) {
      const o = succOther[q];
      if (scheduled[o] === 0) continue;
      const lag = succLag[q];
      switch (succType[q]) {
        case SS:
          startLimit = Math.min(startLimit, cal.addWorkingDays(LS[o], -lag));
          break;
        case SF:
          startLimit = Math.min(startLimit, cal.addWorkingDays(LF[o], -lag));
          break;
        case FF:
          lf = Math.min(lf, cal.addWorkingDays(LF[o], -lag));
          break;
        default:
          lf = Math.min(lf, cal.addWorkingDays(cal.addWorkingDays(LS[o], -1), -lag));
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
    LS[i] = ls;
    LF[i] = lf;
  }

  // Results of the ordered tasks.
  for (const i of order) {
    const t = tasks[i];
    const cal = cals[i];
    const auto = t.schedulingMode !== 'manual';
    const totalFloat = cal.workingDaysBetween(ES[i], LS[i]) || 0;
    let conflict = constraintWarning.get(i) ?? null;
    if (totalFloat < 0) {
      const message = `Task has negative float (${totalFloat} days) — schedule is infeasible`;
      out.warnings.push({ taskId: t.id, type: 'negative_float', message });
      conflict ??= message;
    }
    const hours = cal.hours(EF[i]);
    out.results[t.id] = {
      earlyStart: date(ES[i]),
      earlyFinish: date(EF[i]),
      lateStart: date(LS[i]),
      lateFinish: date(LF[i]),
      totalFloat,
      isCritical: auto && totalFloat <= threshold,
      constraintConflict: conflict,
      finishDayFraction: hours > 0 ? (hours - Math.min(leftoverOf[i], hours)) / hours : 1,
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
        const s = isParent[c] === 1 ? span[c] : scheduled[c] === 1 ? { es: ES[c], ef: EF[c] } : null;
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
