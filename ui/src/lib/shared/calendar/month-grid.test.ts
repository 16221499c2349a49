import { describe, expect, it } from 'vitest';
import { byDate, inMonth, monthGrid, monthLabel, monthStart } from './month-grid';

describe('month grid', () => {
  it.each([
    // month, first cell, last cell
    ['2026-03-01', '2026-02-23', '2026-04-05'], // starts on a Sunday: six days of February first
    ['2026-06-01', '2026-06-01', '2026-07-12'], // starts on a Monday: no padding before
    ['2024-02-01', '2024-01-29', '2024-03-10'], // a leap February
    ['2026-12-01', '2026-11-30', '2027-01-10'], // across the year's end
  ])('%s runs from %s to %s in 42 consecutive days', (month, first, last) => {
    const days = monthGrid(month);
    expect(days).toHaveLength(42);
    expect(days[0]).toBe(first);
    expect(days.at(-1)).toBe(last);
    expect(new Set(days).size).toBe(42);
    // Every row starts on a Monday.
    for (let row = 0; row < 6; row++) expect(new Date(`${days[row * 7]}T00:00:00Z`).getUTCDay()).toBe(1);
    expect(days.filter((d) => inMonth(d, month))[0]).toBe(month);
  });

  it('finds the month of any of its days and names it', () => {
    expect(monthStart('2026-03-31')).toBe('2026-03-01');
    expect(monthLabel('2026-03-16')).toBe('March 2026');
  });

  it('groups entries by their date', () => {
    const grouped = byDate([{ date: '2026-03-02', n: 1 }, { date: '2026-03-03', n: 2 }, { date: '2026-03-02', n: 3 }]);
    expect(grouped.get('2026-03-02')?.map((e) => e.n)).toEqual([1, 3]);
    expect(grouped.get('2026-03-04')).toBeUndefined();
  });
});
