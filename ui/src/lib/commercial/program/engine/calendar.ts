// Working-time calendars as the scheduler walks them: each calendar is turned once per run into a model
// of working weekdays, hours per weekday and its exception days as sets of day indices, so that every
// day asked about is a few array and set lookups.
import { DEFAULT_PATTERN, type EngineCalendar, type EngineCalendarException, type WorkingPattern } from './types';

const DAY_MS = 86_400_000;
/** Every day-by-day walk stops after this many steps. */
export const STEP_LIMIT = 10_000;
const EPSILON = 1e-9;

/** The day index of a "YYYY-MM-DD" date: whole days since 1970-01-01 (UTC). NaN when it is not a date. */
export function dayIndex(date: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return NaN;
  return Math.floor(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / DAY_MS);
}

/** The "YYYY-MM-DD" date of a day index. */
export function dayDate(day: number): string {
  return new Date(day * DAY_MS).toISOString().slice(0, 10);
}

/** 0 = Sunday … 6 = Saturday. */
export const weekday = (day: number) => (((day + 4) % 7) + 7) % 7;

export class CalendarModel {
  private readonly workingWeekday: boolean[];
  private readonly hoursByWeekday: number[];
  readonly hoursPerDay: number;

  constructor(
    pattern: WorkingPattern,
    private readonly workingDays: Set<number>,
    private readonly nonWorkingDays: Set<number>,
  ) {
    this.hoursPerDay = positive(pattern.hoursPerDay, 8);
    const days = new Set(pattern.workingDays ?? []);
    this.workingWeekday = [0, 1, 2, 3, 4, 5, 6].map((d) => days.has(d));
    this.hoursByWeekday = [0, 1, 2, 3, 4, 5, 6].map((d) => {
      const override = pattern.dayOverrides?.[String(d)];
      return override && typeof override.hoursPerDay === 'number' && override.hoursPerDay >= 0 ? override.hoursPerDay : this.hoursPerDay;
    });
  }

  /** A working exception makes the day working; else a non-working one makes it not; else its weekday decides. */
  isWorking(day: number): boolean {
    if (this.workingDays.has(day)) return true;
    if (this.nonWorkingDays.has(day)) return false;
    return this.workingWeekday[weekday(day)];
  }

  hours(day: number): number {
    return this.isWorking(day) ? this.hoursByWeekday[weekday(day)] : 0;
  }

  /** n working days from `day` (n = 0 gives the day itself); stops after the step limit. */
  addWorkingDays(day: number, n: number): number {
    if (n === 0) return day;
    const step = n > 0 ? 1 : -1;
    let left = Math.abs(n);
    let d = day;
    for (let i = 0; i < STEP_LIMIT && left > 0; i++) {
      d += step;
      if (this.isWorking(d)) left--;
    }
    return d;
  }

  /** Working days strictly between a and b: positive when b is later, 0 when equal. */
  workingDaysBetween(a: number, b: number): number {
    if (a === b) return 0;
    const lo = Math.min(a, b);
    const hi = Math.max(a, b);
    let count = 0;
    for (let d = lo + 1, i = 0; d < hi && i < STEP_LIMIT; d++, i++) if (this.isWorking(d)) count++;
    return b > a ? count : -count;
  }

  /** The day itself when working, else the next working day (bounded by the step limit). */
  nextWorkingDay(day: number): number {
    let d = day;
    for (let i = 0; i < STEP_LIMIT && !this.isWorking(d); i++) d++;
    return d;
  }

  private previousWorkingDay(day: number): number {
    let d = day;
    for (let i = 0; i < STEP_LIMIT && !this.isWorking(d); i++) d--;
    return d;
  }

  /**
   * The finish day of `duration` working days from `start`, using at most `firstDayHours` of the first
   * working day, and the hours of the finish day left over.
   */
  finishFromStart(start: number, duration: number, firstDayHours: number | null = null): { finish: number; leftover: number } {
    if (!(duration > 0)) {
      const hours = this.hours(start);
      return { finish: start, leftover: firstDayHours === null ? hours : Math.min(hours, firstDayHours) };
    }
    let day = this.nextWorkingDay(start);
    const needed = duration * this.hoursPerDay;
    let sum = 0;
    let first = true;
    for (let i = 0; i < STEP_LIMIT; i++, day++) {
      let hours = this.hours(day);
      if (hours > 0 && first) {
        if (firstDayHours !== null) hours = Math.min(hours, firstDayHours);
        first = false;
      }
      sum += hours;
      if (sum >= needed - EPSILON) return { finish: day, leftover: Math.max(0, sum - needed) };
    }
    return { finish: day, leftover: 0 };
  }

  /** The start day of `duration` working days finishing on `finish`. */
  startFromFinish(finish: number, duration: number): number {
    if (!(duration > 0)) return finish;
    let day = this.previousWorkingDay(finish);
    const needed = duration * this.hoursPerDay;
    let sum = 0;
    for (let i = 0; i < STEP_LIMIT; i++, day--) {
      sum += this.hours(day);
      if (sum >= needed - EPSILON) return day;
    }
    return day;
  }
}

function positive(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

/**
 * The models of one scheduling run, built on first use and cached by calendar id. An id that is not found
 * gives the default pattern without exceptions.
 */
export class CalendarModels {
  private readonly cache = new Map<string, CalendarModel>();
  private readonly calendars: Map<string, EngineCalendar>;
  private readonly exceptions = new Map<string, EngineCalendarException[]>();
  private fallback: CalendarModel | null = null;

  constructor(calendars: EngineCalendar[], exceptions: EngineCalendarException[]) {
    this.calendars = new Map(calendars.map((c) => [c.id, c]));
    for (const e of exceptions) {
      const list = this.exceptions.get(e.calendarId);
      if (list) list.push(e);
      else this.exceptions.set(e.calendarId, [e]);
    }
  }

  get(id: string | null): CalendarModel {
    if (id === null) return this.defaultModel();
    const cached = this.cache.get(id);
    if (cached) return cached;
    const calendar = this.calendars.get(id);
    const model = calendar ? this.build(calendar) : this.defaultModel();
    this.cache.set(id, model);
    return model;
  }

  private defaultModel(): CalendarModel {
    this.fallback ??= new CalendarModel(DEFAULT_PATTERN, new Set(), new Set());
    return this.fallback;
  }

  private build(calendar: EngineCalendar): CalendarModel {
    const working = new Set<number>();
    const nonWorking = new Set<number>();
    for (const e of this.exceptions.get(calendar.id) ?? []) {
      const from = dayIndex(e.startDate);
      const to = dayIndex(e.endDate || e.startDate);
      if (!Number.isFinite(from) || !Number.isFinite(to)) continue;
      for (let d = from, i = 0; d <= to && i < STEP_LIMIT; d++, i++) (e.isNonWorking === false ? working : nonWorking).add(d);
    }
    return new CalendarModel(calendar.workingPattern ?? DEFAULT_PATTERN, working, nonWorking);
  }
}
