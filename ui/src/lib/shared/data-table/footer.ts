import type { FooterAggregation } from './types';

export const AGGREGATION_LABELS: Record<FooterAggregation, string> = {
  count: 'Count',
  sum: 'Sum',
  avg: 'Avg',
  min: 'Min',
  max: 'Max',
};

/** The most decimal places a column's values are summed exactly with; values with more are summed as they are. */
const MAX_PLACES = 6;

/**
 * A column's values made ready for its footer, once per set of rows: each value as a whole number of
 * units of 10^-places (so amounts like 0.1 and 0.2 add up to exactly 0.3), NaN where a row holds no number.
 * `places` is -1 when some value has more decimal places than are kept or is too large to scale; the
 * units are then the numbers themselves.
 */
export interface ColumnNumbers {
  units: Float64Array;
  places: number;
}

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** The fewest decimal places that hold the number exactly, or -1 when more than are kept. */
function decimalPlaces(n: number): number {
  let scale = 1;
  for (let places = 0; places <= MAX_PLACES; places++, scale *= 10) {
    if (Math.round(n * scale) / scale === n) return places;
  }
  return -1;
}

export function columnNumbers(values: ArrayLike<unknown>): ColumnNumbers {
  const numbers = new Float64Array(values.length);
  let places = 0;
  for (let i = 0; i < values.length; i++) {
    const n = toNumber(values[i]);
    numbers[i] = n;
    if (places < 0 || !Number.isFinite(n)) continue;
    const p = decimalPlaces(n);
    places = p < 0 ? -1 : Math.max(places, p);
  }
  if (places <= 0) return { units: numbers, places };
  const scale = 10 ** places;
  const units = new Float64Array(numbers.length);
  for (let i = 0; i < numbers.length; i++) {
    const u = Math.round(numbers[i] * scale);
    if (Number.isFinite(numbers[i]) && !Number.isSafeInteger(u)) return { units: numbers, places: -1 };
    units[i] = u;
  }
  return { units, places };
}

/**
 * The aggregation over the rows not left out (`leftOut[i]` not 0 leaves row i out; every row counts when
 * none is given): missing and non-numeric values dropped; an empty set gives 0. Sums are exact while the
 * column's values have few decimal places: whole units are added, and past the range where that is exact,
 * added as big integers.
 */
export function aggregateOf(numbers: ColumnNumbers, aggregation: FooterAggregation, leftOut?: Uint8Array): number {
  const { units, places } = numbers;
  const length = units.length;
  let count = 0;
  let sum = 0;
  let magnitude = 0;
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < length; i++) {
    const u = units[i];
    if (!Number.isFinite(u) || (leftOut && leftOut[i] !== 0)) continue;
    count += 1;
    sum += u;
    magnitude += Math.abs(u);
    if (u < min) min = u;
    if (u > max) max = u;
  }
  if (count === 0) return 0;
  if (aggregation === 'count') return count;
  const scale = places > 0 ? 10 ** places : 1;
  if (aggregation === 'min') return min / scale;
  if (aggregation === 'max') return max / scale;
  if (places >= 0 && magnitude > Number.MAX_SAFE_INTEGER) {
    let big = 0n;
    for (let i = 0; i < length; i++) {
      const u = units[i];
      if (Number.isFinite(u) && !(leftOut && leftOut[i] !== 0)) big += BigInt(u);
    }
    sum = Number(big);
  }
  return aggregation === 'sum' ? sum / scale : sum / scale / count;
}

/** The aggregation over a list of values (see `aggregateOf`). */
export function aggregate(values: ArrayLike<unknown>, aggregation: FooterAggregation): number {
  return aggregateOf(columnNumbers(values), aggregation);
}

/** The footer cell: "{Count|Sum|Avg|Min|Max}: {value}", the value formatted like the column's cells. */
export function footerText(aggregation: FooterAggregation, value: number, format: (value: unknown) => string = String): string {
  return `${AGGREGATION_LABELS[aggregation]}: ${format(value)}`;
}
