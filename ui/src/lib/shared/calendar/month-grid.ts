// The days a month calendar shows: whole weeks from the week holding the 1st to the one holding the last
// day, always six rows so the grid does not jump between months.
import { addDays, calendarDateToUtc, formatMonth } from '../dates';

export const WEEKDAY_NAMES = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

/** The first day of the month holding `date` (YYYY-MM-DD or YYYY-MM). */
export function monthStart(date: string): string {
  return `${date.slice(0, 7)}-01`;
}

/** The 42 dates of the month's grid, Monday first; the days of the neighbouring months pad the first and last rows. */
export function monthGrid(month: string): string[] {
  const first = monthStart(month);
  const offset = (calendarDateToUtc(first).getUTCDay() + 6) % 7;
  const start = addDays(first, -offset);
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

/** Whether `date` lies in the month that starts on `month`. */
export const inMonth = (date: string, month: string) => date.slice(0, 7) === month.slice(0, 7);

/** "March 2026", through the shared date formatters. */
export const monthLabel = (month: string): string => formatMonth(monthStart(month));

/** Entries keyed by their date, for a grid to look up each day's. */
export function byDate<T extends { date: string }>(entries: T[]): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const e of entries) out.set(e.date, [...(out.get(e.date) ?? []), e]);
  return out;
}
