export { default as DataTable } from './DataTable.svelte';
export { DataTableEngine, columnLabel, exportHeading } from './engine.svelte';
export type { ColumnFilter, ColumnMeta, DataTableColumn, FilterValue, FooterAggregation, SavedView, SortingEntry, ViewConfig } from './types';
