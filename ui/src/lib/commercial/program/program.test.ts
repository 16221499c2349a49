import { describe, expect, it } from 'vitest';
import { copyName, importFileProblem, moveTargets, taskCountLabel, type ProgramFolder } from './program';

describe('program list rules', () => {
  it('names copies and counts tasks', () => {
    expect(copyName('Master')).toBe('Copy of Master');
    expect(taskCountLabel(1)).toBe('1 task');
    expect(taskCountLabel(150)).toBe('150 tasks');
  });
  it.each([
    [{ name: 'plan.xml', size: 10 }, null],
    [{ name: 'PLAN.XML', size: 10 }, null],
    [{ name: 'plan.mpp', size: 10 }, 'Please select an XML file (.xml)'],
    [{ name: 'plan.xml', size: 50 * 1024 * 1024 + 1 }, 'File too large. Maximum size is 50MB.'],
  ])('an import of %o: %s', (file, problem) => expect(importFileProblem(file)).toBe(problem));
  it('never offers a folder inside the one that moves', () => {
    const f = (id: string, path: string) => ({ id, path }) as ProgramFolder;
    const all = [f('a', '/a/'), f('b', '/a/b/'), f('c', '/c/')];
    expect(moveTargets(all, { folderIds: ['a'] }).map((x) => x.id)).toEqual(['c']);
  });
});

describe('working time', () => {
  it.each([
    ['07:00', '15:00', 8], ['18:00', '04:00', 10], ['12:00', '12:30', 0.5], ['x', '10:00', 0],
  ])('%s–%s is %d hours', async (from, to, hours) => {
    const { periodHours } = await import('./program');
    expect(periodHours(from, to)).toBe(hours);
  });
  it('periods set the hours, start and end; dropping a day drops its override', async () => {
    const { withPeriods, toggleWorkingDay, CALENDAR_PRESETS } = await import('./program');
    const base = CALENDAR_PRESETS[0].pattern;
    const split = withPeriods(base, [{ from: '07:00', to: '11:00' }, { from: '11:30', to: '15:30' }]);
    expect([split.hoursPerDay, split.startHour, split.endHour]).toEqual([8, '07:00', '15:30']);
    const sat = toggleWorkingDay({ ...base, dayOverrides: { '6': { hoursPerDay: 4, startHour: '07:00', endHour: '11:00' } } }, 6, true);
    expect(sat.workingDays).toEqual([1, 2, 3, 4, 5, 6]);
    expect(toggleWorkingDay(sat, 6, false).dayOverrides).toEqual({});
  });
});
