import { describe, expect, it } from 'vitest';
import { COLUMNS, formatDuration, mediumDate, money, parseDuration } from './columns';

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

  it('hides successors, calendar, outline, constraint, notes, float, the baseline, variance and cost columns by default', () => {
    expect(COLUMNS.filter((c) => !c.visible).map((c) => c.label)).toEqual([
      'Successors', 'Outline #', 'Calendar', 'Constraint', 'Notes', 'Float', 'BL Start', 'BL Finish', 'Start Var.', 'Finish Var.',
      'Cost Budget', 'Cost Actual', 'Earned Value', 'Cost Var.',
    ]);
    expect(COLUMNS.filter((c) => c.visible).map((c) => c.label)).toEqual([
      '#', 'Mode', 'Task Name', 'Duration', 'Start', 'Finish', 'Predecessors', 'Resource Names', '% Complete', 'Revenue', 'Cost',
    ]);
  });

  it.each([
    [1234.5, '$1,234.50'],
    [-20, '-$20.00'],
    [0, '$0.00'],
  ])('money %s reads %s', (amount, text) => {
    expect(money(amount)).toBe(text);
  });
});
