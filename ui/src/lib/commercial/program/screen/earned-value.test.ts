import { describe, expect, it } from 'vitest';
import { cpiText, earnedValue, elapsedShare, ratioText, spiText, variance } from './earned-value';
import type { BaselineTask, ProgramTask } from './types';

function task(id: string, costBudget: string | null, costActual: string | null, completionPercent: number): ProgramTask {
  return {
    id, parentId: null, name: id, duration: 5, isEstimated: false, startDate: null, finishDate: null, completionPercent, schedulingMode: 'auto',
    constraintType: 'asap', constraintDate: null, deadline: null, calendarId: null, priority: 500, resources: [], notes: null, sortOrder: '1',
    outlineLevel: 0, barStyle: null, locationId: null, costBudget, costActual,
  };
}
const bl = (taskId: string, startDate: string, finishDate: string, costBudget: string): BaselineTask => ({ baselineId: 'b', taskId, startDate, finishDate, duration: 5, costBudget });

describe('earned value', () => {
  it.each([
    ['before the start', '2026-03-01', 0],
    ['on the start', '2026-03-02', 0],
    ['halfway', '2026-03-06', 0.5],
    ['on the finish', '2026-03-10', 1],
    ['after the finish', '2026-04-01', 1],
    ['without a status date', null, 0],
  ])('elapsed share %s', (_name, status, share) => {
    expect(elapsedShare('2026-03-02', '2026-03-10', status)).toBe(share);
  });

  it('sums budget, earned, actual and planned value and derives the indices', () => {
    const tasks = [task('a', '10000.00', '6000.00', 50), task('b', '3000.10', '0', 0), task('c', null, '100.00', 100)];
    const evm = earnedValue(tasks, [bl('a', '2026-03-02', '2026-03-10', '8000.00'), bl('b', '2026-03-11', '2026-03-20', '3000.10')], '2026-03-06');
    expect(evm).toMatchObject({ bac: 13000.1, ev: 5000, ac: 6100, pv: 4000, sv: 1000, cv: -1100, withBudget: 2, total: 3 });
    expect(evm.spi).toBeCloseTo(1.25, 10);
    expect(evm.cpi).toBeCloseTo(5000 / 6100, 10);
    expect(evm.eac).toBeCloseTo(15860.12, 2);
    expect(spiText(evm.spi)).toBe('Ahead of schedule');
    expect(cpiText(evm.cpi)).toBe('Over budget');
    expect(ratioText(evm.cpi)).toBe('0.82');
  });

  it('without planned value or actual cost the indices are missing', () => {
    const evm = earnedValue([task('a', '100', null, 0)], [], null);
    expect(evm).toMatchObject({ spi: null, cpi: null, eac: null, etc: null, vac: null });
    expect(spiText(evm.spi)).toBe('Insufficient data');
    expect(ratioText(evm.spi)).toBe('—');
  });

  it.each([
    ['2026-03-05', '2026-03-02', '+3d'],
    ['2026-03-02', '2026-03-02', '0d'],
    ['2026-02-28', '2026-03-02', '-2d'],
    [null, '2026-03-02', ''],
  ])('variance of %s against %s reads %s', (current, baseline, text) => {
    expect(variance(current, baseline)).toBe(text);
  });
});
