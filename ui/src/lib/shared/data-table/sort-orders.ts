/**
 * The ascending order of each sortable column, worked out once per set of rows in small slices while the
 * page is idle after the rows arrive, so that the first sort of a column in a large register only walks an
 * order that is already there. A sort asked for before its column is done finishes that column at once.
 *
 * The order is fixed by one comparison (numbers before texts, texts in lower case by code unit, missing
 * values last, equal keys by row position), so the slices' merge sort gives exactly the order any sort
 * with that comparison gives.
 */

export type SortKey = number | string | null;

/** A value's sort key: numbers and dates as numbers, texts in lower case, missing values none. */
export function sortKey(value: unknown): SortKey {
  if (value === null || value === undefined || value === '') return null;
  if (typeof value === 'number') return Number.isNaN(value) ? null : value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value instanceof Date) return value.getTime();
  if (Array.isArray(value)) return value.length ? sortKey(value[0]) : null;
  return String(value).toLowerCase();
}

/** Ascending order of two keys: numbers before texts, missing keys last. */
export function compareKeys(a: SortKey, b: SortKey): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'number') return -1;
  if (typeof b === 'number') return 1;
  return a < b ? -1 : 1;
}

/** Every row position in ascending order of the column (missing values last) and how many have a value. */
export interface ColumnOrder {
  order: Int32Array;
  present: number;
}

/** Positions sorted one run at a time, then merged pairwise; each step does a bounded amount of work. */
const RUN = 2048;
const STEP = 4096;

class OrderJob {
  keys: SortKey[] = [];
  #read: (index: number) => unknown;
  #n: number;
  #keyed = 0;
  #sortedRuns = 0;
  #src: Int32Array;
  #dst: Int32Array;
  #width = RUN;
  #mergeStart = 0; // the left run of the pair being merged
  #i = 0;
  #j = 0;
  #k = 0;
  #merging = false;
  result: ColumnOrder | null = null;

  constructor(n: number, read: (index: number) => unknown) {
    this.#n = n;
    this.#read = read;
    this.keys = new Array(n);
    this.#src = new Int32Array(n);
    this.#dst = new Int32Array(n);
  }

  get keysReady(): boolean {
    return this.#keyed === this.#n;
  }

  #ascending = (x: number, y: number): number => {
    const a = this.keys[x];
    const b = this.keys[y];
    if (a === b) return x - y;
    if (a === null) return 1;
    if (b === null) return -1;
    return compareKeys(a, b) || x - y;
  };

  /** Builds the keys only (a multi-column sort needs them, not the order). */
  keysNow(): SortKey[] {
    this.#key(this.#n);
    return this.keys;
  }

  /** Builds up to `count` more keys. */
  #key(count: number) {
    const end = Math.min(this.#n, this.#keyed + count);
    for (let i = this.#keyed; i < end; i++) this.keys[i] = sortKey(this.#read(i));
    this.#keyed = end;
  }

  /** Does one bounded step; true when the order is complete. */
  step(): boolean {
    if (this.result) return true;
    const n = this.#n;
    if (!this.keysReady) {
      this.#key(STEP);
      return false;
    }
    const runs = Math.ceil(n / RUN);
    if (this.#sortedRuns < runs) {
      const start = this.#sortedRuns * RUN;
      const end = Math.min(n, start + RUN);
      for (let p = start; p < end; p++) this.#src[p] = p;
      this.#src.subarray(start, end).sort(this.#ascending);
      this.#sortedRuns++;
      return false;
    }
    if (this.#width < n) {
      this.#mergeSome();
      return false;
    }
    let present = n;
    while (present > 0 && this.keys[this.#src[present - 1]] === null) present--;
    this.result = { order: this.#src, present };
    this.#dst = new Int32Array(0);
    return true;
  }

  /** Merges up to STEP positions of the current pass, resuming where the last step stopped. */
  #mergeSome() {
    const n = this.#n;
    const width = this.#width;
    const src = this.#src;
    const dst = this.#dst;
    let budget = STEP;
    while (budget > 0 && this.#mergeStart < n) {
      const left = this.#mergeStart;
      const mid = Math.min(n, left + width);
      const right = Math.min(n, left + 2 * width);
      if (!this.#merging) {
        this.#i = left;
        this.#j = mid;
        this.#k = left;
        this.#merging = true;
      }
      let i = this.#i;
      let j = this.#j;
      let k = this.#k;
      while (budget > 0 && k < right) {
        if (i < mid && (j >= right || this.#ascending(src[i], src[j]) <= 0)) dst[k++] = src[i++];
        else dst[k++] = src[j++];
        budget--;
      }
      this.#i = i;
      this.#j = j;
      this.#k = k;
      if (k === right) {
        this.#merging = false;
        this.#mergeStart = right;
      }
    }
    if (this.#mergeStart >= n) {
      // The pass is done: its output is the next pass's input.
      this.#src = dst;
      this.#dst = src;
      this.#width = width * 2;
      this.#mergeStart = 0;
    }
  }
}

export type Schedule = (work: (timeLeft: () => number) => boolean) => void;

/** Runs `work` in idle periods (or short timer slices where the browser has no idle callbacks) until it says it is done. */
export const idleSchedule: Schedule = (work) => {
  const ric = (globalThis as { requestIdleCallback?: (cb: (d: { timeRemaining(): number }) => void) => number }).requestIdleCallback;
  const again = () => {
    if (ric) {
      ric((deadline) => {
        if (!work(() => deadline.timeRemaining())) again();
      });
    } else {
      setTimeout(() => {
        const end = performance.now() + 8;
        if (!work(() => end - performance.now())) again();
      }, 16);
    }
  };
  again();
};

/** A column whose order can be worked out: its id and how it reads a row's value. */
export interface SortColumn<T> {
  id: string;
  accessorFn?: (original: T, index: number) => unknown;
}

/** Rows from this many on are ordered in the background; smaller registers sort at once when asked. */
export const BACKGROUND_FROM = 2000;

export class SortOrders<T> {
  #rows: readonly { original: T; index: number }[] | null = null;
  #columns = new Map<string, SortColumn<T>>();
  #jobs = new Map<string, OrderJob>();
  #pending: string[] = [];
  #generation = 0;
  #schedule: Schedule;

  constructor(schedule: Schedule = idleSchedule) {
    this.#schedule = schedule;
  }

  /**
   * The rows the orders belong to. New rows drop the old orders, and those of `columns` (in this order)
   * are then worked out in the background.
   */
  sync(rows: readonly { original: T; index: number }[], columns: SortColumn<T>[]): void {
    if (rows === this.#rows) return;
    this.#rows = rows;
    this.#generation++;
    this.#jobs.clear();
    this.#columns = new Map(columns.filter((c) => c.accessorFn).map((c) => [c.id, c]));
    this.#pending = rows.length >= BACKGROUND_FROM ? [...this.#columns.keys()] : [];
    if (this.#pending.length === 0) return;
    const generation = this.#generation;
    this.#schedule((timeLeft) => {
      if (generation !== this.#generation) return true;
      while (this.#pending.length > 0 && timeLeft() > 1) {
        const job = this.#job(this.#pending[0]);
        if (job.step()) this.#pending.shift();
      }
      return this.#pending.length === 0;
    });
  }

  #job(id: string): OrderJob {
    let job = this.#jobs.get(id);
    if (!job) {
      const rows = this.#rows ?? [];
      const read = this.#columns.get(id)?.accessorFn;
      job = new OrderJob(rows.length, read ? (i) => read(rows[i].original, rows[i].index) : () => undefined);
      this.#jobs.set(id, job);
    }
    return job;
  }

  /** The column's ascending order, finished now if the background has not finished it yet. */
  order(id: string): ColumnOrder {
    const job = this.#job(id);
    while (!job.step()) {
      // each step is bounded; the steps left are bounded by the column's size
    }
    this.#pending = this.#pending.filter((p) => p !== id);
    return job.result!;
  }

  /** The column's sort keys by row position. */
  keys(id: string): SortKey[] {
    return this.#job(id).keysNow();
  }

  /** Whether the column's order is already worked out. */
  ready(id: string): boolean {
    return this.#jobs.get(id)?.result != null;
  }
}
