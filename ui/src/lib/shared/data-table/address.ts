import { DEFAULT_PAGE_SIZE, PAGE_SIZES, type ColumnFilter, type FilterValue } from './types';

/** The address parameters of the table: `search`, `filter_{columnId}`, `page` (from 1) and `size`. */
export const FILTER_PREFIX = 'filter_';

export interface AddressState {
  search: string;
  columnFilters: ColumnFilter[];
  pageIndex: number;
  pageSize: number;
}

export function isRange(value: FilterValue): value is [number, number] {
  return value.length === 2 && typeof value[0] === 'number' && typeof value[1] === 'number';
}

/** A filter's address text: a range as "{min},{max}", values joined by commas. */
export function filterParam(value: FilterValue): string {
  return value.join(',');
}

/**
 * Reads the table's state from the address. A filter of two parts on a numeric column becomes a range;
 * anything else a list of values.
 */
export function readAddress(params: URLSearchParams, isNumericColumn: (id: string) => boolean): AddressState {
  const columnFilters: ColumnFilter[] = [];
  for (const [key, text] of params) {
    if (!key.startsWith(FILTER_PREFIX) || key.length === FILTER_PREFIX.length || !text) continue;
    const id = key.slice(FILTER_PREFIX.length);
    const parts = text.split(',');
    const numbers = parts.map(Number);
    if (parts.length === 2 && isNumericColumn(id) && parts.every((p) => p.trim() !== '') && numbers.every(Number.isFinite))
      columnFilters.push({ id, value: [numbers[0], numbers[1]] });
    else columnFilters.push({ id, value: parts });
  }
  const size = Number(params.get('size'));
  const page = Number(params.get('page'));
  return {
    search: params.get('search') ?? '',
    columnFilters,
    pageSize: (PAGE_SIZES as readonly number[]).includes(size) ? size : DEFAULT_PAGE_SIZE,
    pageIndex: Number.isInteger(page) && page > 1 ? page - 1 : 0,
  };
}

/** A copy of the parameters with the `filter_` ones replaced by the active filters. */
export function withFilters(params: URLSearchParams, filters: ColumnFilter[]): URLSearchParams {
  const next = new URLSearchParams(params);
  for (const key of [...next.keys()]) if (key.startsWith(FILTER_PREFIX)) next.delete(key);
  for (const f of filters) if (f.value.length > 0) next.set(FILTER_PREFIX + f.id, filterParam(f.value));
  return next;
}

/** A copy with `search` set, or removed when empty. */
export function withSearch(params: URLSearchParams, search: string): URLSearchParams {
  const next = new URLSearchParams(params);
  if (search) next.set('search', search);
  else next.delete('search');
  return next;
}

/** A copy with `page` (from 1) and `size`; the first page and the default size leave them out. */
export function withPaging(params: URLSearchParams, pageIndex: number, pageSize: number): URLSearchParams {
  const next = new URLSearchParams(params);
  if (pageIndex > 0) next.set('page', String(pageIndex + 1));
  else next.delete('page');
  if (pageSize !== DEFAULT_PAGE_SIZE) next.set('size', String(pageSize));
  else next.delete('size');
  return next;
}
