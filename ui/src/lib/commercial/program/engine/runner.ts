// Runs the scheduler for the program screen. Small programs are scheduled at once on the page; from
// WORKER_THRESHOLD tasks the run goes to a Web Worker so that typing never waits for it. Requests made
// while a run is in progress do not start a second run: the newest input waits and runs next, and
// results of superseded inputs are dropped.
import { schedule } from './schedule';
import type { ScheduleInput, ScheduleOutput } from './types';

export const WORKER_THRESHOLD = 1000;

export class ScheduleRunner {
  private worker: Worker | null = null;
  private running = false;
  private queued: ScheduleInput | null = null;
  private seq = 0;

  constructor(private readonly onResult: (output: ScheduleOutput, input: ScheduleInput) => void) {}

  request(input: ScheduleInput): void {
    if (input.tasks.length < WORKER_THRESHOLD || typeof Worker === 'undefined') {
      this.queued = null;
      this.seq++;
      this.onResult(schedule(input), input);
      return;
    }
    if (this.running) {
      this.queued = input;
      return;
    }
    this.start(input);
  }

  /** Whether a run in the worker is under way (or waiting to run). */
  get busy(): boolean {
    return this.running || this.queued !== null;
  }

  dispose(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  private start(input: ScheduleInput): void {
    this.running = true;
    const seq = ++this.seq;
    const worker = this.ensureWorker();
    worker.onmessage = (event: MessageEvent<{ seq: number; output: ScheduleOutput }>) => {
      this.running = false;
      const next = this.queued;
      this.queued = null;
      // A newer input supersedes this result: run it instead of showing stale dates.
      if (next) this.start(next);
      else if (event.data.seq === seq) this.onResult(event.data.output, input);
    };
    worker.onerror = () => {
      // A worker that cannot start (or fails) leaves the run to the page.
      this.running = false;
      this.worker = null;
      this.onResult(schedule(this.queued ?? input), this.queued ?? input);
      this.queued = null;
    };
    worker.postMessage({ seq, input: plainInput(input) });
  }

  private ensureWorker(): Worker {
    this.worker ??= new Worker(new URL('./schedule.worker.ts', import.meta.url), { type: 'module' });
    return this.worker;
  }
}

/** Plain data for postMessage: only what the scheduler reads (reactive proxies cannot be cloned, and
 * every field left out is work the page's thread does not spend copying). */
function plainInput(input: ScheduleInput): ScheduleInput {
  return {
    ...input,
    tasks: input.tasks.map((t) => ({
      id: t.id,
      parentId: t.parentId,
      duration: t.duration,
      startDate: t.startDate,
      finishDate: t.finishDate,
      schedulingMode: t.schedulingMode,
      constraintType: t.constraintType,
      constraintDate: t.constraintDate,
      calendarId: t.calendarId,
    })),
    dependencies: input.dependencies.map((d) => ({ id: d.id, fromTaskId: d.fromTaskId, toTaskId: d.toTaskId, type: d.type, lagDays: d.lagDays })),
    calendars: input.calendars.map((c) => ({ id: c.id, workingPattern: c.workingPattern ? JSON.parse(JSON.stringify(c.workingPattern)) : null })),
    exceptions: input.exceptions.map((e) => ({ calendarId: e.calendarId, startDate: e.startDate, endDate: e.endDate, isNonWorking: e.isNonWorking })),
  };
}
