import { describe, expect, it } from 'vitest';
import {
  addDays,
  addMonths,
  addWeeks,
  dateInputPlaceholder,
  daysBetween,
  formatDate,
  formatDateTime,
  formatDateInput,
  formatFullDateTime,
  formatMonth,
  parseDateInput,
  startOfWeek,
  today,
} from './dates';

// 23:30 UTC on 15 March is already 16 March in Sydney and still 15 March in Los Angeles.
const LATE_EVENING_UTC = '2026-03-15T23:30:00Z';

describe('dates in the user time zone', () => {
  it.each([
    ['Australia/Sydney', LATE_EVENING_UTC, '16 Mar 2026', '16 Mar 2026, 10:30'],
    ['America/Los_Angeles', LATE_EVENING_UTC, '15 Mar 2026', '15 Mar 2026, 16:30'],
    ['UTC', LATE_EVENING_UTC, '15 Mar 2026', '15 Mar 2026, 23:30'],
    ['Australia/Perth', '2026-01-01T00:05:00+08:00', '1 Jan 2026', '1 Jan 2026, 00:05'],
    ['Pacific/Auckland', '2025-12-31T11:00:00Z', '1 Jan 2026', '1 Jan 2026, 00:00'],
  ])('%s: %s', (zone, instant, date, dateTime) => {
    expect(formatDate(instant, zone)).toBe(date);
    expect(formatDateTime(instant, zone)).toBe(dateTime);
  });

  it.each(['Australia/Sydney', 'America/Los_Angeles', 'Pacific/Kiritimati', 'Pacific/Pago_Pago'])(
    'shows a calendar date as its own day in %s',
    (zone) => {
      expect(formatDate('2026-03-15', zone)).toBe('15 Mar 2026');
      expect(formatFullDateTime('2026-03-15', zone)).toBe('Sunday, 15 March 2026');
    },
  );

  it('gives the full date and time for hover text', () => {
    expect(formatFullDateTime(LATE_EVENING_UTC, 'Australia/Sydney')).toBe('Monday 16 March 2026 at 10:30');
  });

  it.each([null, undefined, '', 'not a date'])('is empty for %s', (value) => {
    expect(formatDate(value, 'UTC')).toBe('');
    expect(formatFullDateTime(value, 'UTC')).toBe('');
  });

  it('knows today in the user time zone', () => {
    const now = new Date(LATE_EVENING_UTC);
    expect(today('Australia/Sydney', now)).toBe('2026-03-16');
    expect(today('America/Los_Angeles', now)).toBe('2026-03-15');
  });
});

describe('calendar arithmetic on UTC midnights', () => {
  it.each([
    // Sydney leaves daylight saving on 5 April 2026 and Los Angeles starts it on 8 March: whole days regardless.
    [addDays, '2026-04-04', 1, '2026-04-05'],
    [addDays, '2026-04-05', 1, '2026-04-06'],
    [addDays, '2026-03-07', 2, '2026-03-09'],
    [addDays, '2026-12-31', 1, '2027-01-01'],
    [addDays, '2026-03-01', -1, '2026-02-28'],
    [addDays, '2028-03-01', -1, '2028-02-29'],
    [addWeeks, '2026-03-30', 1, '2026-04-06'],
    [addMonths, '2026-01-31', 1, '2026-02-28'],
    [addMonths, '2028-01-31', 1, '2028-02-29'],
    [addMonths, '2026-03-31', -1, '2026-02-28'],
    [addMonths, '2026-05-31', 1, '2026-06-30'],
    [addMonths, '2026-11-15', 3, '2027-02-15'],
  ] as const)('%o %s %i → %s', (fn, date, n, expected) => {
    expect(fn(date, n)).toBe(expected);
  });

  it('counts days across a daylight-saving change', () => {
    expect(daysBetween('2026-04-01', '2026-04-10')).toBe(9);
    expect(daysBetween('2026-03-01', '2026-03-15')).toBe(14);
  });

  it.each([
    ['2026-03-16', '2026-03-16'],
    ['2026-03-22', '2026-03-16'],
    ['2026-03-18', '2026-03-16'],
    ['2026-01-01', '2025-12-29'],
  ])('weeks start on Monday: %s → %s', (date, monday) => {
    expect(startOfWeek(date)).toBe(monday);
  });
});

describe('date fields', () => {
  it('show a date day first, as an Australian reads it', () => {
    expect(dateInputPlaceholder()).toBe('dd/mm/yyyy');
    expect(formatDateInput('2026-12-09')).toBe('09/12/2026');
    expect(formatDateInput('')).toBe('');
    expect(formatDateInput('not a date')).toBe('not a date');
  });

  it.each([
    ['09/12/2026', '2026-12-09'],
    ['9/12/2026', '2026-12-09'],
    [' 9-12-2026 ', '2026-12-09'],
    ['9.12.26', '2026-12-09'],
    ['29/02/2028', '2028-02-29'],
    ['29/02/2027', null],
    ['12/31/2026', null],
    ['31/04/2026', null],
    ['2026-12-09', null],
    ['9/12', null],
    ['', null],
    ['1/1/202', null],
  ])('reads %j as %j', (typed, expected) => {
    expect(parseDateInput(typed)).toBe(expected);
  });

  it('names a month', () => {
    expect(formatMonth('2026-03-01')).toBe('March 2026');
    expect(formatMonth('March')).toBe('');
  });

  it('reads back what it shows', () => {
    for (const date of ['2026-01-01', '2026-12-31', '2028-02-29']) expect(parseDateInput(formatDateInput(date))).toBe(date);
  });
});
