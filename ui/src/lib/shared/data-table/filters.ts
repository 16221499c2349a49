import type { FilterFn, Row } from '@tanstack/table-core';
import { isRange } from './address';
import { DATE_RANGE_COLUMNS, type FilterValue } from './types';

type Resolved = Set<string> | [number, number];

function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** A value's text in value lists and filters: arrays give one text per element, missing values none. */
export function valueTexts(value: unknown): string[] {
  if (value === null || value === undefined || value === '') return [];
  if (Array.isArray(value)) return value.flatMap(valueTexts);
  if (value instanceof Date) return [value.toISOString()];
  return [String(value)];
}

/**
 * A filter that decides on a cell's value alone. Large registers test these on each column's values
 * read once per set of rows, without asking every row for its value again on each change.
 */
export type ValueFilterFn = FilterFn<unknown> & { testValue: (value: unknown, resolved: never) => boolean };

function onValues<R>(test: (value: unknown, resolved: R) => boolean): ValueFilterFn {
  const fn = (row: Row<unknown>, columnId: string, resolved: R) => test(row.getValue(columnId), resolved);
  return Object.assign(fn, { testValue: test as ValueFilterFn['testValue'] }) as ValueFilterFn;
}

/**
 * A list of values keeps rows holding any of them; a numeric range keeps rows whose number lies within it
 * (both ends included).
 */
export const valueFilter = onValues((value: unknown, resolved: Resolved) => {
  if (resolved instanceof Set) {
    if (Array.isArray(value)) return value.some((v) => resolved.has(String(v)));
    return value !== null && value !== undefined && resolved.has(value instanceof Date ? value.toISOString() : String(value));
  }
  const n = toNumber(value);
  return Number.isFinite(n) && n >= resolved[0] && n <= resolved[1];
});
valueFilter.resolveFilterValue = (value: FilterValue): Resolved => (isRange(value) ? value : new Set(value.map(String)));
valueFilter.autoRemove = (value: FilterValue | undefined) => !value || value.length === 0;

/** A date range of two instants keeps rows whose date lies within it (both ends needed). */
export const dateRangeFilter = onValues((value: unknown, range: [number, number]) => {
  const t = value instanceof Date ? value.getTime() : typeof value === 'string' ? Date.parse(value) : Number.NaN;
  return Number.isFinite(t) && t >= range[0] && t <= range[1];
});
dateRangeFilter.resolveFilterValue = (value: FilterValue): [number, number] => [
  Date.parse(String(value[0])),
  Date.parse(String(value[1])),
];
dateRangeFilter.autoRemove = (value: FilterValue | undefined) => !value || value.length !== 2;

export function isDateRangeColumn(id: string): boolean {
  return DATE_RANGE_COLUMNS.has(id);
}

/** Case-insensitive text search of the search column. */
export const searchFilter = onValues((value: unknown, needle: string) => {
  if (value === null || value === undefined) return false;
  return String(value).toLowerCase().includes(needle);
});
searchFilter.resolveFilterValue = (value: string) => String(value).trim().toLowerCase();
searchFilter.autoRemove = (value: string | undefined) => !value;
