import { describe, expect, it } from 'vitest';
import { DataTableEngine } from './engine.svelte';
import { BACKGROUND_FROM, compareKeys, sortKey, SortOrders, type Schedule, type SortKey } from './sort-orders';

/** The order a plain sort gives with the table's comparison: what the worked-out orders must equal. */
function reference(values: unknown[]): number[] {
  const keys: SortKey[] = values.map(sortKey);
  return values
    .map((_, i) => i)
    .sort((x, y) => {
      const a = keys[x];
      const b = keys[y];
      if (a === b) return x - y;
      if (a === null) return 1;
      if (b === null) return -1;
      return compareKeys(a, b) || x - y;
    });
}

/** A schedule driven by the test: each call of `run` gives the work one slice of `budget` steps. */
function manualSchedule() {
  let work: ((timeLeft: () => number) => boolean) | null = null;
  const schedule: Schedule = (w) => {
    work = w;
  };
  return {
    schedule,
    run(slices: number, budget: number) {
      for (let s = 0; s < slices && work; s++) {
        let left = budget;
        if (work(() => left-- + 1)) work = null;
      }
    },
    get finished() {
      return work === null;
    },
  };
}

// The same rows every time, from a small linear congruential sequence.
function generated(n: number, make: (r: () => number, i: number) => unknown): unknown[] {
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  return Array.from({ length: n }, (_, i) => make(next, i));
}

const WORDS = ['Formwork', 'level 2', 'Façade', 'façade', 'Slab pour', 'REBAR', 'rebar', 'Zed', 'éclair', ''];

const columns: [string, unknown[]][] = [
  ['texts differing only in case, with accents and blanks', generated(5000, (r) => WORDS[Math.floor(r() * WORDS.length)] + (r() < 0.5 ? '' : ` ${Math.floor(r() * 50)}`))],
  ['numbers with ties, negatives, zeros of both signs and NaN', generated(5000, (r, i) => (i % 97 === 0 ? NaN : i % 89 === 0 ? -0 : Math.floor(r() * 200) - 100))],
  ['numbers and texts mixed with missing values', generated(4100, (r, i) => (i % 3 === 0 ? null : i % 3 === 1 ? Math.floor(r() * 30) : `t${Math.floor(r() * 30)}`))],
  ['dates, booleans, lists and undefined', generated(3000, (r, i) => [new Date(Date.UTC(2026, 0, 1 + Math.floor(r() * 40))), r() < 0.5, [`x${i % 7}`], [], undefined][i % 5])],
  ['already in order', Array.from({ length: 6000 }, (_, i) => `CL-${String(i).padStart(6, '0')}`)],
  ['in reverse order', Array.from({ length: 6000 }, (_, i) => 6000 - i)],
  ['one value only', Array.from({ length: 2500 }, () => 'same')],
  ['a few rows', [3, 'b', null, 'A', 1, undefined, 'a']],
  ['no rows', []],
];

function ordersOf(values: unknown[], schedule?: Schedule) {
  const orders = new SortOrders<unknown>(schedule ?? (() => {}));
  const rows = values.map((original, index) => ({ original, index }));
  orders.sync(rows, [{ id: 'v', accessorFn: (v) => v }]);
  return orders;
}

describe('sort orders', () => {
  it.each(columns)('equal a plain sort when asked for at once: %s', (_, values) => {
    const { order, present } = ordersOf(values).order('v');
    expect(Array.from(order)).toEqual(reference(values));
    expect(present).toBe(values.filter((v) => sortKey(v) !== null).length);
  });

  it.each(columns)('equal a plain sort when worked out in idle slices: %s', (_, values) => {
    const idle = manualSchedule();
    const orders = ordersOf(values, idle.schedule);
    idle.run(100_000, 3);
    if (values.length >= BACKGROUND_FROM) {
      expect(idle.finished).toBe(true);
      expect(orders.ready('v')).toBe(true);
    }
    expect(Array.from(orders.order('v').order)).toEqual(reference(values));
  });

  it('finishes a column at once when it is sorted before the idle slices are done, with the same order', () => {
    const values = columns[0][1];
    const idle = manualSchedule();
    const orders = ordersOf(values, idle.schedule);
    idle.run(4, 2); // keys of part of the rows, nothing sorted yet
    expect(orders.ready('v')).toBe(false);
    expect(Array.from(orders.order('v').order)).toEqual(reference(values));
    idle.run(100, 5);
    expect(idle.finished).toBe(true);
  });

  it('drops the orders of old rows when new rows arrive, also half-way through', () => {
    const idle = manualSchedule();
    const orders = new SortOrders<number>(idle.schedule);
    const first = Array.from({ length: 3000 }, (_, i) => ({ original: i, index: i }));
    orders.sync(first, [{ id: 'v', accessorFn: (v) => v }]);
    idle.run(3, 2);
    const second = Array.from({ length: 3000 }, (_, i) => ({ original: -i, index: i }));
    orders.sync(second, [{ id: 'v', accessorFn: (v) => v }]);
    expect(orders.ready('v')).toBe(false);
    expect(orders.order('v').order[0]).toBe(2999);
    orders.sync(second, [{ id: 'v', accessorFn: (v) => v }]); // the same rows again: the order is kept
    expect(orders.ready('v')).toBe(true);
  });

  it('gives the table the same rows in both directions as a plain sort, after the background has run', async () => {
    interface Claim {
      id: string;
      title: string;
      amount: number | null;
    }
    const rows: Claim[] = generated(BACKGROUND_FROM + 500, (r, i) => ({
      id: `c${i}`,
      title: WORDS[Math.floor(r() * WORDS.length)] + ` ${Math.floor(r() * 9)}`,
      amount: i % 11 === 0 ? null : Math.floor(r() * 100),
    })) as Claim[];
    const engine = new DataTableEngine<Claim>({ columns: [{ id: 'title' }, { id: 'amount' }] });
    engine.setData(rows);
    engine.setPageSize(500);
    for (const id of ['title', 'amount'] as const) {
      const ascending = reference(rows.map((r) => r[id])).map((i) => rows[i].id);
      const present = rows.filter((r) => sortKey(r[id]) !== null).length;
      const descending = [...ascending.slice(0, present)].reverse().concat(ascending.slice(present));
      engine.patch({ sorting: [{ id, desc: false }] });
      expect(engine.orderedRows.map((r) => r.original.id)).toEqual(ascending);
      engine.patch({ sorting: [{ id, desc: true }] });
      expect(engine.orderedRows.map((r) => r.original.id)).toEqual(descending);
    }
  });
});
