import { describe, expect, it } from 'vitest';
import { CalendarModels, dayDate, dayIndex } from './calendar';
import { CYCLE_WARNING, schedule } from './schedule';
import type { EngineCalendar, EngineCalendarException, EngineDependency, EngineTask, LinkType, ScheduleInput } from './types';

// 2026-03-02 is a Monday.
const MON = '2026-03-02';

function task(id: string, duration: number, extra: Partial<EngineTask> = {}): EngineTask {
  return { id, parentId: null, duration, startDate: null, finishDate: null, schedulingMode: 'auto', constraintType: 'asap', constraintDate: null, calendarId: null, ...extra };
}
let linkNo = 0;
const link = (from: string, to: string, type: LinkType = 'fs', lagDays = 0): EngineDependency => ({ id: `d${++linkNo}`, fromTaskId: from, toTaskId: to, type, lagDays });

function run(tasks: EngineTask[], dependencies: EngineDependency[] = [], extra: Partial<ScheduleInput> = {}) {
  return schedule({ tasks, dependencies, calendars: [], exceptions: [], projectStartDate: MON, defaultCalendarId: null, criticalPathThreshold: 0, ...extra });
}
const SIX_DAY: EngineCalendar = { id: 'six', workingPattern: { workingDays: [1, 2, 3, 4, 5, 6], hoursPerDay: 8 } };
const SEVEN_DAY: EngineCalendar = { id: 'seven', workingPattern: { workingDays: [0, 1, 2, 3, 4, 5, 6], hoursPerDay: 8 } };

describe('calendar model', () => {
  const exceptions: EngineCalendarException[] = [
    { calendarId: 'std', startDate: '2026-03-04', endDate: '2026-03-04', isNonWorking: true },
    { calendarId: 'std', startDate: '2026-03-07', endDate: '2026-03-07', isNonWorking: false },
  ];
  const std: EngineCalendar = { id: 'std', workingPattern: { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 8, dayOverrides: { '5': { hoursPerDay: 4 } } } };
  const cal = new CalendarModels([std], exceptions).get('std');
  const d = dayIndex;

  it.each([
    ['a plain Monday works', '2026-03-02', true, 8],
    ['a non-working exception on a Wednesday', '2026-03-04', false, 0],
    ['a working exception on a Saturday', '2026-03-07', true, 8],
    ['an ordinary Sunday', '2026-03-08', false, 0],
    ['a Friday with its own hours', '2026-03-06', true, 4],
  ])('%s', (_name, date, working, hours) => {
    expect(cal.isWorking(d(date))).toBe(working);
    expect(cal.hours(d(date))).toBe(hours);
  });

  it.each([
    ['0 days gives the date', '2026-03-08', 0, '2026-03-08'],
    ['forward over the exception', '2026-03-03', 1, '2026-03-05'],
    ['forward counts the working Saturday', '2026-03-06', 1, '2026-03-07'],
    ['backward', '2026-03-09', -2, '2026-03-06'],
  ])('add working days: %s', (_name, from, n, expected) => {
    expect(dayDate(cal.addWorkingDays(d(from), n))).toBe(expected);
  });

  it.each([
    ['equal dates', '2026-03-02', '2026-03-02', 0],
    ['next working day', '2026-03-02', '2026-03-03', 0],
    ['strictly between, skipping the exception', '2026-03-02', '2026-03-06', 2],
    ['negative when b is earlier, counting the working Saturday', '2026-03-09', '2026-03-02', -4],
  ])('working days between: %s', (_name, a, b, expected) => {
    expect(cal.workingDaysBetween(d(a), d(b))).toBe(expected);
  });

  it('day indices and dates convert like the UTC clock, leap years included', () => {
    for (let day = dayIndex('1999-12-25'); day < dayIndex('2101-01-10'); day += 13) {
      const iso = new Date(day * 86_400_000).toISOString().slice(0, 10);
      expect(dayDate(day)).toBe(iso);
      expect(dayIndex(iso)).toBe(day);
    }
    expect(dayIndex('2028-02-29')).toBe(Date.UTC(2028, 1, 29) / 86_400_000);
    expect(dayIndex('not a date')).toBeNaN();
  });

  it('counting by whole weeks agrees with walking day by day, exceptions included', () => {
    const overlapping = [...exceptions, { calendarId: 'std', startDate: '2026-03-01', endDate: '2026-03-20', isNonWorking: true }, { calendarId: 'std', startDate: '2026-03-14', endDate: '2026-03-15', isNonWorking: false }];
    const model = new CalendarModels([std], overlapping).get('std');
    let seed = 7;
    const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 300; i++) {
      const a = d('2026-02-01') + Math.floor(next() * 80);
      const b = d('2026-02-01') + Math.floor(next() * 80);
      let walked = 0;
      for (let x = Math.min(a, b) + 1; x < Math.max(a, b); x++) if (model.isWorking(x)) walked++;
      expect(model.workingDaysBetween(a, b)).toBe(b >= a ? walked : -walked);
    }
  });

  it('finish from start returns the leftover hours and respects the first-day hours', () => {
    expect(cal.finishFromStart(d('2026-03-02'), 1)).toEqual({ finish: d('2026-03-02'), leftover: 0 });
    expect(cal.finishFromStart(d('2026-03-02'), 1.5)).toEqual({ finish: d('2026-03-03'), leftover: 4 });
    // Starting on a Sunday moves to Monday; 2 hours of Monday, then Tuesday, skips Wednesday, Thursday.
    expect(cal.finishFromStart(d('2026-03-01'), 2, 2)).toEqual({ finish: d('2026-03-05'), leftover: 2 });
    expect(dayDate(cal.startFromFinish(d('2026-03-05'), 2))).toBe('2026-03-03');
  });

  it('a calendar without working days ends its walks at the step limit instead of hanging', () => {
    const none = new CalendarModels([{ id: 'none', workingPattern: { workingDays: [], hoursPerDay: 8 } }], []).get('none');
    const start = d('2026-03-02');
    expect(none.finishFromStart(start, 3).finish - start).toBeLessThanOrEqual(20_000);
    expect(none.addWorkingDays(start, 2) - start).toBe(10_000);
    expect(start - none.startFromFinish(start, 3)).toBeLessThanOrEqual(20_000);
  });

  it('an unknown calendar id gives the default pattern without exceptions', () => {
    const models = new CalendarModels([std], exceptions);
    const unknown = models.get('missing');
    expect(unknown.isWorking(d('2026-03-04'))).toBe(true);
    expect(unknown.isWorking(d('2026-03-07'))).toBe(false);
    expect(models.get('std')).toBe(models.get('std'));
  });
});

describe('worked cases', () => {
  it('a 2-day FS successor of a 1.5-day task starts in the leftover hours and keeps 4 hours on its finish day', () => {
    const out = run([task('a', 1.5), task('b', 2)], [link('a', 'b')]);
    expect(out.results.a).toMatchObject({ earlyStart: '2026-03-02', earlyFinish: '2026-03-03', finishDayFraction: 0.5 });
    expect(out.results.b).toMatchObject({ earlyStart: '2026-03-03', earlyFinish: '2026-03-05', finishDayFraction: 0.5 });
    // Late start on the working day after the early start: float 0, critical.
    expect(out.results.b).toMatchObject({ lateStart: '2026-03-04', lateFinish: '2026-03-05', totalFloat: 0, isCritical: true });
    expect(out.results.a).toMatchObject({ lateFinish: '2026-03-03', totalFloat: 0, isCritical: true });
  });

  it('an FS link with lag 2 from a Friday finish starts the successor on Wednesday', () => {
    const out = run([task('a', 1), task('b', 1)], [link('a', 'b', 'fs', 2)], { projectStartDate: '2026-03-06' });
    expect(out.results.a.earlyFinish).toBe('2026-03-06');
    expect(out.results.b.earlyStart).toBe('2026-03-11');
  });

  it.each([
    ['a non-working Wednesday pushes a 3-day task from Tuesday to Friday', '2026-03-03', { startDate: '2026-03-04', endDate: '2026-03-04', isNonWorking: true }, '2026-03-06'],
    ['a working Saturday counts', '2026-03-05', { startDate: '2026-03-07', endDate: '2026-03-07', isNonWorking: false }, '2026-03-07'],
    ['without exceptions the same task runs into the next week', '2026-03-05', null, '2026-03-09'],
  ])('%s', (_name, start, exception, finish) => {
    const calendars: EngineCalendar[] = [{ id: 'c', workingPattern: { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 8 } }];
    const exceptions = exception ? [{ calendarId: 'c', ...exception }] : [];
    const out = run([task('t', 3)], [], { projectStartDate: start, calendars, exceptions, defaultCalendarId: 'c' });
    expect(out.results.t.earlyFinish).toBe(finish);
  });

  it('a Must Start On date earlier than the predecessors allow keeps the date and reports the conflict', () => {
    const out = run([task('a', 3), task('b', 1, { constraintType: 'mso', constraintDate: '2026-03-03' })], [link('a', 'b')]);
    const message = 'Must Start On 2026-03-03 conflicts with earliest start 2026-03-05';
    expect(out.results.b).toMatchObject({ earlyStart: '2026-03-03', earlyFinish: '2026-03-03', constraintConflict: message });
    expect(out.warnings).toContainEqual({ taskId: 'b', type: 'constraint_conflict', message });
  });
});

describe('links', () => {
  it.each<[string, LinkType, number, Partial<EngineTask>, string, string]>([
    ['FS', 'fs', 0, {}, '2026-03-05', '2026-03-05'],
    ['FS with a negative lag', 'fs', -1, {}, '2026-03-04', '2026-03-04'],
    ['SS with lag 1', 'ss', 1, {}, '2026-03-03', '2026-03-03'],
    ['FF', 'ff', 0, {}, '2026-03-04', '2026-03-04'],
    ['FF with lag 2', 'ff', 2, {}, '2026-03-06', '2026-03-06'],
    ['SF', 'sf', 0, {}, '2026-03-02', '2026-03-02'],
    ['SF with lag 3', 'sf', 3, {}, '2026-03-05', '2026-03-05'],
  ])('%s from a 3-day task starting Monday', (_name, type, lag, extra, start, finish) => {
    const out = run([task('a', 3), task('b', 1, extra)], [link('a', 'b', type, lag)]);
    expect(out.results.b).toMatchObject({ earlyStart: start, earlyFinish: finish });
  });

  it('lags count on the successor’s calendar', () => {
    const out = run([task('a', 1), task('b', 1, { calendarId: 'seven' })], [link('a', 'b', 'fs', 1)], { projectStartDate: '2026-03-06', calendars: [SEVEN_DAY] });
    expect(out.results.b.earlyStart).toBe('2026-03-08');
  });

  it('on equal start dates the smaller leftover applies, and a link without a limit removes it', () => {
    const tasks = [task('a1', 1.5), task('a2', 1.75), task('b', 1)];
    const both = run(tasks, [link('a1', 'b'), link('a2', 'b')]);
    expect(both.results.b).toMatchObject({ earlyStart: '2026-03-03', earlyFinish: '2026-03-04', finishDayFraction: 0.75 });
    const unlimited = run([...tasks, task('m', 1)], [link('a1', 'b'), link('a2', 'b'), link('m', 'b', 'ss', 1)]);
    expect(unlimited.results.b).toMatchObject({ earlyStart: '2026-03-03', earlyFinish: '2026-03-03', finishDayFraction: 1 });
  });

  it('the latest requirement wins and a finish requirement can push the start', () => {
    const out = run([task('a', 1), task('z', 5), task('b', 2)], [link('a', 'b'), link('z', 'b', 'ff')]);
    expect(out.results.b).toMatchObject({ earlyStart: '2026-03-05', earlyFinish: '2026-03-06' });
  });

  it('a link from a task that does not exist gives the missing-predecessor warning', () => {
    const out = run([task('b', 1)], [link('gone', 'b')]);
    expect(out.warnings).toEqual([{ taskId: 'b', type: 'missing_predecessor', message: 'Predecessor gone has no calculated dates' }]);
    expect(out.results.b.earlyStart).toBe(MON);
  });
});

describe('cycles', () => {
  it.each([
    ['two tasks linked both ways', [['a', 'b'], ['b', 'a']]],
    ['a loop of three', [['a', 'b'], ['b', 'c'], ['c', 'a']]],
    ['a task linked to itself', [['a', 'a'], ['a', 'b'], ['b', 'a']]],
  ])('%s: the warning, no results for the loop, the rest scheduled', (_name, pairs) => {
    const tasks = [task('a', 1), task('b', 1), task('c', 1), task('free', 2), task('after', 1)];
    const deps = [...pairs.map(([f, t]) => link(f, t)), link('free', 'after'), link('b', 'after', 'ss')];
    const out = run(tasks, deps);
    expect(out.warnings).toContainEqual({ taskId: null, type: 'constraint_conflict', message: CYCLE_WARNING });
    expect(out.results.a).toBeUndefined();
    expect(out.results.b).toBeUndefined();
    // A successor of the loop cannot be ordered either; an unrelated chain is scheduled.
    expect(out.results.after).toBeUndefined();
    expect(out.results.free).toMatchObject({ earlyStart: MON, earlyFinish: '2026-03-03' });
  });
});

describe('constraints', () => {
  // A 5-day task keeps the project running to Friday 2026-03-06; the 2-day task y carries the constraint.
  it.each<[string, EngineTask['constraintType'], string | null, string, string, number, boolean]>([
    ['asap', 'asap', null, '2026-03-02', '2026-03-03', 2, false],
    ['alap takes the late dates', 'alap', null, '2026-03-05', '2026-03-06', 0, true],
    ['snet later than the start moves it', 'snet', '2026-03-04', '2026-03-04', '2026-03-05', 0, true],
    ['snet earlier changes nothing', 'snet', '2026-02-25', '2026-03-02', '2026-03-03', 2, false],
    ['snlt caps the late start', 'snlt', '2026-03-02', '2026-03-02', '2026-03-03', 0, true],
    ['fnet pushes the finish', 'fnet', '2026-03-10', '2026-03-09', '2026-03-10', 0, true],
    ['fnet earlier changes nothing', 'fnet', '2026-03-02', '2026-03-02', '2026-03-03', 2, false],
    ['fnlt caps the late finish', 'fnlt', '2026-03-03', '2026-03-02', '2026-03-03', 0, true],
    ['mso sets the start', 'mso', '2026-03-04', '2026-03-04', '2026-03-05', 0, true],
    ['mfo sets the finish', 'mfo', '2026-03-06', '2026-03-05', '2026-03-06', 0, true],
  ])('%s', (_name, type, date, start, finish, float, critical) => {
    const out = run([task('x', 5), task('y', 2, { constraintType: type, constraintDate: date })]);
    expect(out.results.y).toMatchObject({ earlyStart: start, earlyFinish: finish, totalFloat: float, isCritical: critical, constraintConflict: null });
  });

  it('snlt earlier than the predecessors allow warns and keeps the earliest start', () => {
    const out = run([task('a', 3), task('b', 1, { constraintType: 'snlt', constraintDate: '2026-03-03' })], [link('a', 'b')]);
    expect(out.results.b.earlyStart).toBe('2026-03-05');
    expect(out.results.b.constraintConflict).toBe('Start No Later Than 2026-03-03 conflicts with earliest start 2026-03-05');
  });

  it('a finish that cannot be met gives negative float to the chain', () => {
    const out = run([task('a', 3), task('b', 1, { constraintType: 'fnlt', constraintDate: '2026-03-03' })], [link('a', 'b')]);
    expect(out.results.b).toMatchObject({ earlyStart: '2026-03-05', lateStart: '2026-03-03', totalFloat: -1, isCritical: true });
    expect(out.results.a).toMatchObject({ lateStart: '2026-02-26', lateFinish: '2026-03-02', totalFloat: -1 });
    expect(out.results.a.constraintConflict).toBe('Task has negative float (-1 days) — schedule is infeasible');
    expect(out.warnings.filter((w) => w.type === 'negative_float').map((w) => w.taskId)).toEqual(['a', 'b']);
  });

  it('milestones in a chain leave no hours over: successors start the next working day and no float goes negative', () => {
    const out = run([task('a', 2), task('m1', 0), task('m2', 0), task('b', 1)], [link('a', 'm1'), link('m1', 'm2'), link('m2', 'b')]);
    expect(out.results.m1).toMatchObject({ earlyStart: '2026-03-04', earlyFinish: '2026-03-04', finishDayFraction: 1 });
    expect(out.results.m2.earlyStart).toBe('2026-03-05');
    expect(out.results.b.earlyStart).toBe('2026-03-06');
    expect(Object.values(out.results).map((r) => [r.totalFloat, r.isCritical])).toEqual([[0, true], [0, true], [0, true], [0, true]]);
    expect(out.warnings).toEqual([]);
  });

  it('the critical-path threshold widens the critical path', () => {
    const tasks = [task('x', 5), task('y', 2)];
    expect(run(tasks, [], { criticalPathThreshold: 1 }).results.y.isCritical).toBe(false);
    expect(run(tasks, [], { criticalPathThreshold: 2 }).results.y.isCritical).toBe(true);
  });
});

describe('summary and manual tasks', () => {
  const tree = [
    task('g', 1),
    task('p', 1, { parentId: 'g' }),
    task('a', 1, { parentId: 'p' }),
    task('b', 2, { parentId: 'p' }),
    task('m', 3, { parentId: 'g', schedulingMode: 'manual', startDate: '2026-03-10', finishDate: '2026-03-12' }),
    task('d', 1),
  ];

  it('summary tasks roll up their descendants and links touching them are left out', () => {
    const out = run(tree, [link('a', 'b'), link('p', 'd'), link('d', 'g')]);
    expect(out.results.p).toEqual({
      earlyStart: '2026-03-02', earlyFinish: '2026-03-04', lateStart: null, lateFinish: null,
      totalFloat: 0, isCritical: false, constraintConflict: null, finishDayFraction: 1,
    });
    expect(out.results.g).toMatchObject({ earlyStart: '2026-03-02', earlyFinish: '2026-03-12' });
    expect(out.results.d.earlyStart).toBe(MON);
  });

  it('manual tasks keep their dates, ignore links and constraints and are never critical or rewritten', () => {
    const m = task('m', 3, { schedulingMode: 'manual', startDate: '2026-03-10', finishDate: '2026-03-12', constraintType: 'mso', constraintDate: '2026-03-02' });
    const out = run([task('a', 5), m, task('after', 1)], [link('a', 'm'), link('m', 'after')]);
    expect(out.results.m).toMatchObject({ earlyStart: '2026-03-10', earlyFinish: '2026-03-12', isCritical: false });
    expect(out.results.after.earlyStart).toBe('2026-03-13');
    expect(out.updates.map((u) => u.id)).not.toContain('m');
  });

  it('writes back only the automatic tasks whose dates moved, summary tasks included', () => {
    const out = run(
      [task('p', 1), task('a', 1, { parentId: 'p', startDate: MON, finishDate: MON }), task('b', 1, { parentId: 'p', startDate: MON, finishDate: MON })],
      [link('a', 'b')],
    );
    expect(out.updates).toEqual([
      { id: 'p', startDate: MON, finishDate: '2026-03-03' },
      { id: 'b', startDate: '2026-03-03', finishDate: '2026-03-03' },
    ]);
  });

  it('no tasks give no results; without a project start the run uses today', () => {
    expect(run([])).toEqual({ results: {}, warnings: [], updates: [] });
    const out = run([task('a', 1)], [], { projectStartDate: null, today: '2026-03-04' });
    expect(out.results.a.earlyStart).toBe('2026-03-04');
  });

  it('tasks use their own calendar, else the program default', () => {
    const out = run([task('a', 6), task('b', 6, { calendarId: 'seven' })], [], { calendars: [SIX_DAY, SEVEN_DAY], defaultCalendarId: 'six' });
    expect(out.results.a.earlyFinish).toBe('2026-03-07');
    expect(out.results.b.earlyFinish).toBe('2026-03-07');
    const plain = run([task('a', 6)], [], { calendars: [SIX_DAY] });
    expect(plain.results.a.earlyFinish).toBe('2026-03-09');
  });
});
