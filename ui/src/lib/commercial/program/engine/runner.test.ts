import { describe, expect, it } from 'vitest';
import { ScheduleRunner, WORKER_THRESHOLD } from './runner';
import type { EngineTask, ScheduleInput, ScheduleOutput } from './types';

const task = (id: string): EngineTask => ({ id, parentId: null, duration: 2, startDate: null, finishDate: null, schedulingMode: 'auto', constraintType: 'asap', constraintDate: null, calendarId: null });
const input = (count: number): ScheduleInput => ({
  tasks: Array.from({ length: count }, (_, i) => task(`t${i}`)),
  dependencies: [],
  calendars: [],
  exceptions: [],
  projectStartDate: '2026-03-02',
  defaultCalendarId: null,
  criticalPathThreshold: 0,
});

describe('schedule runner', () => {
  it('schedules a small program at once on the page', () => {
    const seen: ScheduleOutput[] = [];
    const runner = new ScheduleRunner((out) => seen.push(out));
    runner.request(input(3));
    expect(seen).toHaveLength(1);
    expect(seen[0].results.t2).toMatchObject({ earlyStart: '2026-03-02', earlyFinish: '2026-03-03' });
    expect(runner.busy).toBe(false);
  });

  it('without Web Workers a large program is still scheduled, on the page', () => {
    const seen: ScheduleOutput[] = [];
    new ScheduleRunner((out) => seen.push(out)).request(input(WORKER_THRESHOLD));
    expect(Object.keys(seen[0].results)).toHaveLength(WORKER_THRESHOLD);
  });
});
