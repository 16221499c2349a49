/**
 * Dates and times. A calendar date travels as `YYYY-MM-DD` and is shown as that day in every time zone;
 * an instant travels as ISO 8601 text with its offset and is shown in the user's time zone. Arithmetic on
 * calendar dates works on UTC midnights. Display follows Australian English ("15 Mar 2026").
 */

const LOCALE = 'en-AU';
const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

let zone: string | undefined;

/** The user's IANA time zone (read once: asking for it is slow). */
export function userTimeZone(): string {
  zone ??= Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  return zone;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

/** A formatter for the options, made once and kept: making one costs far more than formatting with it. */
function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let made = formatters.get(key);
  if (!made) {
    made = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, made);
  }
  return made;
}

export function isCalendarDate(value: unknown): value is string {
  return typeof value === 'string' && CALENDAR_DATE.test(value);
}

/** A `YYYY-MM-DD` text naming a day that exists (not 31 April). */
export function isRealCalendarDate(value: unknown): value is string {
  return isCalendarDate(value) && utcToCalendarDate(calendarDateToUtc(value)) === value;
}

/** UTC midnight of a `YYYY-MM-DD` date. */
export function calendarDateToUtc(date: string): Date {
  const m = CALENDAR_DATE.exec(date);
  if (!m) throw new RangeError(`Not a calendar date: ${date}`);
  return new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
}

/** The `YYYY-MM-DD` text of a UTC midnight (the UTC day of any instant). */
export function utcToCalendarDate(date: Date): string {
  return date.toISOString().slice(0, 10);
}

export function addDays(date: string, days: number): string {
  return utcToCalendarDate(new Date(calendarDateToUtc(date).getTime() + days * DAY_MS));
}

export function addWeeks(date: string, weeks: number): string {
  return addDays(date, weeks * 7);
}

/** Adds whole months; a day past the end of the target month is clamped to its last day (31 Jan + 1 → 28/29 Feb). */
export function addMonths(date: string, months: number): string {
  const start = calendarDateToUtc(date);
  const target = new Date(Date.UTC(start.getUTCFullYear(), start.getUTCMonth() + months, 1));
  const lastDay = new Date(Date.UTC(target.getUTCFullYear(), target.getUTCMonth() + 1, 0)).getUTCDate();
  target.setUTCDate(Math.min(start.getUTCDate(), lastDay));
  return utcToCalendarDate(target);
}

/** Whole days from `from` to `to`. */
export function daysBetween(from: string, to: string): number {
  return Math.round((calendarDateToUtc(to).getTime() - calendarDateToUtc(from).getTime()) / DAY_MS);
}

/** The Monday of the week holding the date (weeks start on Monday). */
export function startOfWeek(date: string): string {
  const day = calendarDateToUtc(date).getUTCDay();
  return addDays(date, -((day + 6) % 7));
}

/** Today's date in the given time zone as `YYYY-MM-DD`. */
export function today(timeZone: string = userTimeZone(), now: Date = new Date()): string {
  const parts = formatter('en-CA', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(now);
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return `${get('year')}-${get('month')}-${get('day')}`;
}

export type DateInput = string | number | Date | null | undefined;

/** The instant to show and the zone to show it in: calendar dates are shown as their own day. */
function resolve(value: DateInput, timeZone: string): { date: Date; timeZone: string } | null {
  if (value === null || value === undefined || value === '') return null;
  if (isCalendarDate(value)) return { date: calendarDateToUtc(value), timeZone: 'UTC' };
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : { date, timeZone };
}

/** Medium date in the user's time zone: "15 Mar 2026". Empty for missing or unreadable input. */
export function formatDate(value: DateInput, timeZone: string = userTimeZone()): string {
  const r = resolve(value, timeZone);
  return r ? formatter(LOCALE, { dateStyle: 'medium', timeZone: r.timeZone }).format(r.date) : '';
}

/** The month of a calendar date: "March 2026". */
export function formatMonth(date: string): string {
  return isCalendarDate(date) ? formatter(LOCALE, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(calendarDateToUtc(date)) : '';
}

/** Medium date with the 24-hour time: "15 Mar 2026, 14:05". */
export function formatDateTime(value: DateInput, timeZone: string = userTimeZone()): string {
  const r = resolve(value, timeZone);
  if (!r) return '';
  return formatter(LOCALE, {
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
    timeZone: r.timeZone,
  }).format(r.date);
}

/** Full date and time for hover text: "Sunday 15 March 2026 at 14:05" (the date alone for calendar dates). */
export function formatFullDateTime(value: DateInput, timeZone: string = userTimeZone()): string {
  const r = resolve(value, timeZone);
  if (!r) return '';
  const options: Intl.DateTimeFormatOptions = isCalendarDate(value)
    ? { dateStyle: 'full', timeZone: r.timeZone }
    : { dateStyle: 'full', timeStyle: 'short', hourCycle: 'h23', timeZone: r.timeZone };
  return formatter(LOCALE, options).format(r.date);
}

type DatePart = 'day' | 'month' | 'year';

/** The order of day, month and year in the display locale's numeric dates (day first in Australian English). */
function numericOrder(): DatePart[] {
  return formatter(LOCALE, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' })
    .formatToParts(new Date(Date.UTC(2026, 11, 9)))
    .map((p) => p.type)
    .filter((t): t is DatePart => t === 'day' || t === 'month' || t === 'year');
}

/** What a date field shows while empty: "dd/mm/yyyy". */
export function dateInputPlaceholder(): string {
  return numericOrder().map((t) => ({ day: 'dd', month: 'mm', year: 'yyyy' })[t]).join('/');
}

/** A `YYYY-MM-DD` date as a date field shows it: "09/12/2026"; anything else as it is. */
export function formatDateInput(value: string | null | undefined): string {
  if (!value) return '';
  if (!isCalendarDate(value)) return value;
  return formatter(LOCALE, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' }).format(calendarDateToUtc(value));
}

/**
 * A date as typed into a date field ("9/12/2026", "09-12-2026", "9.12.26"), read in the display locale's
 * order, as `YYYY-MM-DD`; null when it is not a real date. A two-digit year is in this century.
 */
export function parseDateInput(text: string): string | null {
  const numbers = text.trim().split(/[^0-9]+/).filter(Boolean);
  if (numbers.length !== 3) return null;
  const parts: Partial<Record<DatePart, string>> = {};
  numericOrder().forEach((t, i) => (parts[t] = numbers[i]));
  const { day, month } = parts;
  let year = parts.year ?? '';
  if (year.length === 2) year = `20${year}`;
  if (!day || !month || year.length !== 4 || day.length > 2 || month.length > 2) return null;
  const iso = `${year}-${month.padStart(2, '0')}-${day.padStart(2, '0')}`;
  return isRealCalendarDate(iso) ? iso : null;
}
