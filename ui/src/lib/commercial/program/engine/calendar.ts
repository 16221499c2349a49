// Working-time calendars as the scheduler walks them: each calendar is turned once per run into a model
// of working weekdays, hours per weekday and its exception days as sets of day indices, so that every
// day asked about is a few array and set lookups.
import { DEFAULT_PATTERN, type EngineCalendar, type EngineCalendarException, type WorkingPattern } from './types';

const DAY_MS = 86_400_000;
/** Every day-by-day walk stops after this many steps. */
export const STEP_LIMIT = 10_000;
const EPSILON = 1e-9;

// Dates and day indices convert by arithmetic on the proleptic Gregorian calendar (a run converts tens of
// thousands of them; Date objects and their text forms are far slower), remembered once converted.
const indexCache = new Map<string, number>();
const dateCache = new Map<number, string>();
const CACHE_LIMIT = 200_000;

function daysFromCivil(y: number, m: number, d: number): number {
  y -= m <= 2 ? 1 : 0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

/** The day index of a "YYYY-MM-DD" date: whole days since 1970-01-01 (UTC). NaN when it is not a date. */
export function dayIndex(date: string): number {
  const cached = indexCache.get(date);
  if (cached !== undefined) return cached;
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!m) return NaN;
  const y = Number(m[1]);
  const month = Number(m[2]);
  const d = Number(m[3]);
  const index = month >= 1 && month <= 12 && d >= 1 && d <= 31 ? daysFromCivil(y, month, d) : NaN;
  if (indexCache.size > CACHE_LIMIT) indexCache.clear();
  indexCache.set(date, index);
  return index;
}

/** The "YYYY-MM-DD" date of a day index. */
export function dayDate(day: number): string {
  const cached = dateCache.get(day);
  if (cached !== undefined) return cached;
  const z = day + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp + (mp < 10 ? 3 : -9);
  const y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const text = `${String(y).padStart(4, '0')}-${m < 10 ? '0' : ''}${m}-${d < 10 ? '0' : ''}${d}`;
  if (dateCache.size > CACHE_LIMIT) dateCache.clear();
  dateCache.set(day, text);
  return text;
}

/** 0 = Sunday … 6 = Saturday. */
export const weekday = (day: number) => (((day + 4) % 7) + 7) % 7;

export class CalendarModel {
  private readonly workingWeekday: boolean[];
  private readonly hoursByWeekday: number[];
  readonly hoursPerDay: number;
  private readonly workingPerWeek: number;
  private readonly exceptionFrom: number;
  private readonly exceptionState: Uint8Array;
  /** Exception days whose working state differs from their weekday's, sorted, with running sums of ±1. */
  private readonly flipDays: number[] = [];
  private readonly flipSums: number[] = [];

  constructor(
    pattern: WorkingPattern,
    workingDays: Set<number>,
    nonWorkingDays: Set<number>,
  ) {
    this.hoursPerDay = positive(pattern.hoursPerDay, 8);
    const days = new Set(pattern.workingDays ?? []);
    this.workingWeekday = [0, 1, 2, 3, 4, 5, 6].map((d) => days.has(d));
    this.hoursByWeekday = [0, 1, 2, 3, 4, 5, 6].map((d) => {
      const override = pattern.dayOverrides?.[String(d)];
      return override && typeof override.hoursPerDay === 'number' && override.hoursPerDay >= 0 ? override.hoursPerDay : this.hoursPerDay;
    });
    this.workingPerWeek = this.workingWeekday.filter(Boolean).length;
    // The exception days as one dense array over their span: 1 working, 2 non-working, 0 neither.
    let lo = Infinity;
    let hi = -Infinity;
    for (const d of [...workingDays, ...nonWorkingDays]) {
      lo = Math.min(lo, d);
      hi = Math.max(hi, d);
    }
    this.exceptionFrom = Number.isFinite(lo) ? lo : 0;
    this.exceptionState = new Uint8Array(Number.isFinite(lo) ? hi - lo + 1 : 0);
    for (const d of nonWorkingDays) this.exceptionState[d - this.exceptionFrom] = 2;
    for (const d of workingDays) this.exceptionState[d - this.exceptionFrom] = 1;
    const flips = new Set([...workingDays, ...nonWorkingDays]);
    let sum = 0;
    for (const d of [...flips].sort((x, y) => x - y)) {
      const change = Number(this.isWorking(d)) - Number(this.workingWeekday[weekday(d)]);
      if (change === 0) continue;
      sum += change;
      this.flipDays.push(d);
      this.flipSums.push(sum);
    }
  }

  /** A working exception makes the day working; else a non-working one makes it not; else its weekday decides. */
  isWorking(day: number): boolean {
    const k = day - this.exceptionFrom;
    if (k >= 0 && k < this.exceptionState.length) {
      const state = this.exceptionState[k];
      if (state !== 0) return state === 1;
    }
    return this.workingWeekday[(((day + 4) % 7) + 7) % 7];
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
    const count = this.workingDaysFrom(lo + 1, hi);
    return b > a ? count : -count;
  }

  /** Working days in [from, to): weekdays counted by whole weeks, then the exception days that differ. */
  private workingDaysFrom(from: number, to: number): number {
    if (to <= from) return 0;
    const days = to - from;
    let count = Math.floor(days / 7) * this.workingPerWeek;
    for (let d = from + days - (days % 7); d < to; d++) if (this.workingWeekday[weekday(d)]) count++;
    return count + this.flipsBefore(to) - this.flipsBefore(from);
  }

  /** Σ over exception days before `day` of +1 (made working) or −1 (made non-working). */
  private flipsBefore(day: number): number {
    const days = this.flipDays;
    let lo = 0;
    let hi = days.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (days[mid] < day) lo = mid + 1;
      else hi = mid;
    }
    return lo === 0 ? 0 : this.flipSums[lo - 1];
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
    // A milestone finishes where it starts and uses no hours: nothing is left over for successors, which
    // start on the next working day (as they do after any task that fills its finish day).
    if (!(duration > 0)) return { finish: start, leftover: 0 };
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
