import { describe, expect, it } from 'vitest';
import { COLUMNS, formatDuration, mediumDate, parseDuration } from './columns';

describe('task table cells', () => {
  it.each([
    [3, false, '3d'],
    [1.5, true, '1.5d?'],
    [0, false, '0d'],
    [2.25, false, '2.3d'],
  ])('duration %s (estimated %s) reads %s', (duration, estimated, text) => {
    expect(formatDuration(duration, estimated)).toBe(text);
  });

  it.each([
    ['3', 3],
    ['2.5d', 2.5],
    [' 4d? ', 4],
    ['0', 0],
    ['abc', null],
    ['-2', null],
  ])('typed duration %s gives %s', (text, value) => {
    expect(parseDuration(text)).toBe(value);
  });

  it('shows calendar dates as medium dates without shifting the day', () => {
    expect(mediumDate('2026-03-02')).toMatch(/2 Mar 2026|Mar 2, 2026/);
    expect(mediumDate(null)).toBe('');
  });

  it('hides successors, calendar, outline, constraint, notes and float by default', () => {
    expect(COLUMNS.filter((c) => !c.visible).map((c) => c.label)).toEqual(['Successors', 'Outline #', 'Calendar', 'Constraint', 'Notes', 'Float']);
  });
});
