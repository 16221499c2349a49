import type { FooterAggregation } from './types';

export const AGGREGATION_LABELS: Record<FooterAggregation, string> = {
  count: 'Count',
  sum: 'Sum',
  avg: 'Avg',
  min: 'Min',
  max: 'Max',
};

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/**
 * The aggregation over the values of the filtered rows: each value turned into a number, missing and
 * non-numeric values dropped; an empty set gives 0.
 */
export function aggregate(values: Iterable<unknown>, aggregation: FooterAggregation): number {
  let count = 0;
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (const value of values) {
    const n = toNumber(value);
    if (!Number.isFinite(n)) continue;
    count += 1;
    sum += n;
    if (n < min) min = n;
    if (n > max) max = n;
  }
  if (count === 0) return 0;
  switch (aggregation) {
    case 'count':
      return count;
    case 'sum':
      return sum;
    case 'avg':
      return sum / count;
    case 'min':
      return min;
    case 'max':
      return max;
  }
}

/** The footer cell: "{Count|Sum|Avg|Min|Max}: {value}", the value formatted like the column's cells. */
export function footerText(aggregation: FooterAggregation, value: number, format: (value: unknown) => string = String): string {
  return `${AGGREGATION_LABELS[aggregation]}: ${format(value)}`;
}
