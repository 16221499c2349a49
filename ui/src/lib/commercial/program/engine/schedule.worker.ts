// Schedules a program off the page's thread: one input in, one result out.
import { schedule } from './schedule';
import type { ScheduleInput } from './types';

self.onmessage = (event: MessageEvent<{ seq: number; input: ScheduleInput }>) => {
  const { seq, input } = event.data;
  (self as unknown as Worker).postMessage({ seq, output: schedule(input) });
};
