import type { Snippet } from 'svelte';

/** How a column's values are read and filtered. */
export type ColumnType = 'text' | 'number' | 'date' | 'option' | 'multiOption';

export interface ColumnOption {
  label: string;
  value: string;
}

export interface ColumnMeta {
  type?: ColumnType;
  displayName?: string;
  label?: string;
  options?: ColumnOption[];
  hiddenByDefault?: boolean;
}

/** A footer aggregation over the filtered rows. */
export type FooterAggregation = 'count' | 'sum' | 'avg' | 'min' | 'max';

/**
 * One column of a register. `id` names the row field it reads unless `accessor` is given. The cell shows
 * `cell` when given, else the value through `format`, else the value as text.
 */
export interface DataTableColumn<T> {
  id: string;
  header?: string;
  accessor?: (row: T) => unknown;
  /** Given the row, the value and the column's id (one snippet may serve several columns). */
  cell?: Snippet<[{ row: T; value: unknown; columnId: string }]>;
  /** Text of a value, for cells without a renderer and for footers. */
  format?: (value: unknown) => string;
  size?: number;
  /** Defaults: sortable, filterable and hideable true; groupable false. */
  sortable?: boolean;
  filterable?: boolean;
  hideable?: boolean;
  groupable?: boolean;
  footer?: FooterAggregation | ((rows: T[]) => string);
  /** The text the table's search matches when this is the search column (default: the column's value). */
  searchText?: (row: T) => string;
  /** What an export writes for the row, when the column's value is only a sort key (default: the value). */
  exportValue?: (row: T) => unknown;
  /** The explanation the column's header offers when pointed at. */
  hint?: string;
  meta?: ColumnMeta;
}

/**
 * A column filter's value: a list of values, a numeric range `[min, max]`, or a date range of two ISO
 * instants (on date-range columns).
 */
export type FilterValue = string[] | [number, number];

export interface ColumnFilter {
  id: string;
  value: FilterValue;
}

export interface SortingEntry {
  id: string;
  desc: boolean;
}

/** What a saved view keeps; each member is left out when empty. */
export interface ViewConfig {
  sorting?: SortingEntry[];
  columnFilters?: ColumnFilter[];
  grouping?: string[];
  columnVisibility?: Record<string, boolean>;
}

export type ViewScope = 'user' | 'organisation' | 'project';

export interface SavedView {
  id: string;
  tableKey: string;
  name: string;
  scope: ViewScope;
  organisationId: string | null;
  projectId: string | null;
  config: ViewConfig;
  createdBy: string;
  canEdit: boolean;
}

export const PAGE_SIZES = [20, 50, 100, 200, 500] as const;
export const DEFAULT_PAGE_SIZE = 50;
/** Columns that are never exported nor hidden from the column list. */
export const SELECT_COLUMN = 'select';
export const ACTIONS_COLUMN = 'actions';
/** Columns filtered by a range of dates rather than a list of values. */
export const DATE_RANGE_COLUMNS = new Set(['dateModified', 'revisionDate']);
