import {
  createTable,
  functionalUpdate,
  getCoreRowModel,
  getExpandedRowModel,
  getGroupedRowModel,
  getPaginationRowModel,
  type Column,
  type ColumnDef,
  type Row,
  type RowModel,
  type Table,
  type TableFeature,
  type TableState,
  type Updater,
} from '@tanstack/table-core';
import { aggregateOf, columnNumbers, footerText, type ColumnNumbers } from './footer';
import { dateRangeFilter, isDateRangeColumn, valueFilter, valueTexts } from './filters';
import { expandedRowModel, FilterOutcome, filteredRowModel, groupedRowModel, sortColumns, sortedRowModel } from './row-models';
import { SortOrders } from './sort-orders';
import {
  DEFAULT_PAGE_SIZE,
  type ColumnFilter,
  type DataTableColumn,
  type SortingEntry,
  type ViewConfig,
} from './types';

export interface EngineOptions<T> {
  columns: DataTableColumn<T>[];
  searchColumn?: string;
  defaultSorting?: SortingEntry[];
  defaultGrouping?: string[];
  /** Grouped rows start expanded: all (true) or the given set of group row ids. */
  expanded?: true | Record<string, boolean>;
  getRowId?: (row: T, index: number) => string;
  /** Rows without a value for a grouping column stay ungrouped at that level (else they make a group). */
  ungroupEmpty?: boolean;
}

function defaultRowId(row: unknown, index: number): string {
  const id = (row as { id?: unknown } | null)?.id;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : String(index);
}

function readField<T>(id: string) {
  return (row: T) => (row as Record<string, unknown>)[id];
}

/** The column's label in menus: the meta label, else the header text, else the display name, else the id. */
export function columnLabel<T>(column: DataTableColumn<T>): string {
  return column.meta?.label ?? column.header ?? column.meta?.displayName ?? column.id;
}

/** The column's heading in exports: its text header, else the display name, else the label, else the id. */
export function exportHeading<T>(column: DataTableColumn<T>): string {
  return column.header ?? column.meta?.displayName ?? column.meta?.label ?? column.id;
}

function toColumnDef<T>(column: DataTableColumn<T>): ColumnDef<T, unknown> {
  const multi = column.meta?.type === 'multiOption';
  return {
    id: column.id,
    accessorFn: column.accessor ?? readField<T>(column.id),
    header: column.header ?? column.id,
    size: column.size,
    enableSorting: column.sortable ?? true,
    enableColumnFilter: column.filterable ?? true,
    enableHiding: column.hideable ?? true,
    enableGrouping: column.groupable ?? false,
    filterFn: (isDateRangeColumn(column.id) ? dateRangeFilter : valueFilter) as never,
    // Value lists count every element of a multi-option cell.
    getUniqueValues: multi ? (row: T) => valueTexts((column.accessor ?? readField<T>(column.id))(row)) : undefined,
  };
}

/**
 * The table's features give every row some thirty methods (selection, expanding, pinning, its visible
 * cells), made as closures when the row is made. A register of thousands of rows spends most of its first
 * render making them, though a page calls them on a few dozen rows. Each feature that gives a row only
 * methods gives it shared stand-ins instead: the first call of one on a row makes that row's real
 * methods, then runs the real one, so every row behaves as before.
 */
export function makeRowMethodsOnFirstUse<T>(table: Table<T>): void {
  const features: TableFeature[] = table._features.map((feature) => {
    const make = feature.createRow;
    if (!make) return feature;
    const probe: Record<string, unknown> = {};
    make(probe as unknown as Row<T>, table);
    const names = Object.keys(probe);
    if (names.length === 0 || names.some((name) => typeof probe[name] !== 'function')) return feature;
    const standIns: Record<string, unknown> = {};
    for (const name of names) {
      standIns[name] = function (this: Record<string, (...args: unknown[]) => unknown>, ...args: unknown[]) {
        make(this as unknown as Row<T>, table);
        return this[name](...args);
      };
    }
    return { ...feature, createRow: (row: Row<T>) => void Object.assign(row, standIns) };
  });
  (table as unknown as { _features: TableFeature[] })._features = features;
}

/** The hidden columns of the initial state: those hidden by default. */
export function defaultVisibility<T>(columns: DataTableColumn<T>[]): Record<string, boolean> {
  const visibility: Record<string, boolean> = {};
  for (const c of columns) if (c.meta?.hiddenByDefault) visibility[c.id] = false;
  return visibility;
}

/**
 * The table's state and row models. The state lives in runes; every read of the row models below
 * follows it, and the table engine recomputes only what a change touches.
 */
export class DataTableEngine<T> {
  readonly columns: DataTableColumn<T>[];
  readonly byId: Map<string, DataTableColumn<T>>;
  readonly table: Table<T>;
  readonly searchColumn: string | undefined;
  readonly defaults: { sorting: SortingEntry[]; grouping: string[]; visibility: Record<string, boolean> };

  state = $state.raw<TableState>({} as TableState);
  readonly #outcome = new FilterOutcome();
  readonly #orders = new SortOrders<T>();
  #footerCache = new Map<string, { rows: Row<T>[]; text: string }>();
  #numbersCache = new Map<string, { rows: Row<T>[]; numbers: ColumnNumbers }>();
  #facetCache = new Map<string, { key: string; rows: Row<T>[]; values: Map<unknown, number>; bounds: [number, number] | null }>();
  data = $state.raw<T[]>([]);

  constructor(options: EngineOptions<T>) {
    this.columns = options.columns;
    this.byId = new Map(options.columns.map((c) => [c.id, c]));
    this.searchColumn = options.searchColumn;
    this.defaults = {
      sorting: options.defaultSorting ?? [],
      grouping: options.defaultGrouping ?? [],
      visibility: defaultVisibility(options.columns),
    };
    this.table = createTable<T>({
      data: [],
      columns: options.columns.map(toColumnDef),
      state: {},
      initialState: {
        sorting: this.defaults.sorting,
        grouping: this.defaults.grouping,
        columnVisibility: this.defaults.visibility,
        expanded: options.expanded ?? true,
        pagination: { pageIndex: 0, pageSize: DEFAULT_PAGE_SIZE },
        columnPinning: { left: ['select'], right: [] },
      },
      onStateChange: (updater: Updater<TableState>) => this.setState(functionalUpdate(updater, this.state)),
      renderFallbackValue: null,
      getRowId: options.getRowId ?? defaultRowId,
      groupedColumnMode: 'remove',
      autoResetPageIndex: false,
      autoResetExpanded: false,
      enableMultiSort: false,
      getCoreRowModel: getCoreRowModel(),
      getFilteredRowModel: filteredRowModel<T>(this.#outcome, options.searchColumn, options.columns.find((c) => c.id === options.searchColumn)?.searchText),
      getSortedRowModel: sortedRowModel<T>(this.#orders),
      getGroupedRowModel: groupedRowModel<T>(getGroupedRowModel(), options.ungroupEmpty ?? false),
      getExpandedRowModel: expandedRowModel<T>(getExpandedRowModel()),
      getPaginationRowModel: getPaginationRowModel(),
    });
    makeRowMethodsOnFirstUse(this.table);
    this.state = this.table.initialState;
    this.table.setOptions((prev) => ({ ...prev, state: this.state }));
  }

  /** Replaces the whole state at once (the engine reads it on the next row-model read). */
  setState(next: TableState): void {
    this.state = next;
    this.table.setOptions((prev) => ({ ...prev, state: next }));
  }

  /** Changes part of the state. */
  patch(part: Partial<TableState>): void {
    this.setState({ ...this.state, ...part });
  }

  setData(data: T[]): void {
    this.data = data;
    this.table.setOptions((prev) => ({ ...prev, data }));
    // The columns' sort orders are worked out while the page is idle, before anyone sorts.
    this.#orders.sync(this.table.getCoreRowModel().rows, sortColumns(this.table));
  }

  /** Makes the row-model reads below depend on the runes. */
  #track(): Table<T> {
    void this.state;
    void this.data;
    return this.table;
  }

  /** The rows of the current page (group rows and the expanded rows under them). */
  get pageRows(): Row<T>[] {
    return this.#track().getRowModel().rows;
  }

  /** Every row left by the search and the filters (all pages, before grouping). */
  get filteredRows(): Row<T>[] {
    return this.#track().getFilteredRowModel().rows;
  }

  /** The filtered rows in the displayed order, each once, without group rows (what exports write). */
  get orderedRows(): Row<T>[] {
    const rows: Row<T>[] = [];
    const walk = (level: Row<T>[]) => {
      for (const row of level) {
        if (row.getIsGrouped()) walk(row.subRows);
        else rows.push(row);
      }
    };
    walk(this.#track().getSortedRowModel().rows);
    return rows;
  }

  get pageCount(): number {
    return Math.max(1, this.#track().getPageCount());
  }

  get selectedRows(): Row<T>[] {
    return this.#track().getFilteredSelectedRowModel().rows;
  }

  /** The displayed columns in order (hidden and grouped ones left out). */
  get visibleColumns(): DataTableColumn<T>[] {
    return this.#track()
      .getVisibleLeafColumns()
      .map((c) => this.byId.get(c.id))
      .filter((c): c is DataTableColumn<T> => !!c);
  }

  column(id: string): Column<T, unknown> | undefined {
    return this.#track().getColumn(id);
  }

  /** A column is numeric when the first unfiltered row holds a number there. */
  isNumeric(id: string): boolean {
    const first = this.#track().getCoreRowModel().rows[0];
    if (!first || !this.byId.has(id)) return this.byId.get(id)?.meta?.type === 'number';
    return typeof first.getValue(id) === 'number';
  }

  /**
   * The values of a column over the rows the other filters leave, with how many rows hold each, and the
   * smallest and largest number among them; one pass over the rows, kept until the filters or rows change.
   */
  #facet(id: string) {
    // The other filters decide a column's value list; choosing in the list changes only its own filter.
    const { columnFilters, globalFilter } = this.#track().getState();
    const key = JSON.stringify([(columnFilters ?? []).filter((f) => f.id !== id), globalFilter ?? '']);
    const all = this.table.getCoreRowModel().rows;
    const cached = this.#facetCache.get(id);
    if (cached?.key === key && cached.rows === all) return cached;
    this.table.getFilteredRowModel();
    const values = new Map<unknown, number>();
    let min = Infinity;
    let max = -Infinity;
    const multi = this.byId.get(id)?.meta?.type === 'multiOption';
    if (this.table.getColumn(id)) {
      for (const row of all) {
        if (!this.#outcome.passesOthers(row.index, id)) continue;
        const cell = multi ? row.getUniqueValues<unknown>(id) : [row.getValue(id)];
        for (const value of cell) {
          values.set(value, (values.get(value) ?? 0) + 1);
          if (typeof value === 'number' && !Number.isNaN(value)) {
            if (value < min) min = value;
            if (value > max) max = value;
          }
        }
      }
    }
    const entry = { key, rows: all, values, bounds: min <= max ? ([min, max] as [number, number]) : null };
    this.#facetCache.set(id, entry);
    return entry;
  }

  /** The values of a column with how many rows (left by the other filters) hold each. */
  facets(id: string): Map<unknown, number> {
    return this.#facet(id).values;
  }

  /** The smallest and largest number of a column, or 0 to 100 when it holds none. */
  bounds(id: string): [number, number] {
    return this.#facet(id).bounds ?? [0, 100];
  }

  /** The column's footer over the filtered rows, worked out again only when they change. */
  footer(column: DataTableColumn<T>): string {
    if (!column.footer) return '';
    const rows = this.filteredRows;
    const cached = this.#footerCache.get(column.id);
    if (cached?.rows === rows) return cached.text;
    const text =
      typeof column.footer === 'function'
        ? column.footer(rows.map((r) => r.original))
        : footerText(column.footer, aggregateOf(this.#numbers(column.id), column.footer, this.#outcome.failures), column.format);
    this.#footerCache.set(column.id, { rows, text });
    return text;
  }

  /** A column's values as numbers for its footer, read once per set of rows (filtering keeps them). */
  #numbers(id: string): ColumnNumbers {
    const all = this.table.getCoreRowModel().rows;
    const cached = this.#numbersCache.get(id);
    if (cached?.rows === all) return cached.numbers;
    const values = new Array<unknown>(all.length);
    for (const row of all) values[row.index] = row.getValue(id);
    const numbers = columnNumbers(values);
    this.#numbersCache.set(id, { rows: all, numbers });
    return numbers;
  }

  // ---- state changes that return to the first page

  setFilters(filters: ColumnFilter[]): void {
    this.patch({ columnFilters: filters, pagination: { ...this.state.pagination, pageIndex: 0 } });
  }

  setFilter(id: string, value: ColumnFilter['value'] | undefined): void {
    const others = (this.state.columnFilters as ColumnFilter[]).filter((f) => f.id !== id);
    this.setFilters(value && value.length > 0 ? [...others, { id, value }] : others);
  }

  setSearch(text: string): void {
    this.patch({ globalFilter: text, pagination: { ...this.state.pagination, pageIndex: 0 } });
  }

  setPageSize(size: number): void {
    this.patch({ pagination: { pageIndex: 0, pageSize: size } });
  }

  setPage(index: number): void {
    const last = this.pageCount - 1;
    this.patch({ pagination: { ...this.state.pagination, pageIndex: Math.min(Math.max(0, index), last) } });
  }

  // ---- views

  /** The savable part of the state, each member left out when empty. */
  config(): ViewConfig {
    const config: ViewConfig = {};
    if (this.state.sorting.length) config.sorting = this.state.sorting;
    if (this.state.columnFilters.length) config.columnFilters = this.state.columnFilters as ColumnFilter[];
    if (this.state.grouping.length) config.grouping = this.state.grouping;
    if (Object.keys(this.state.columnVisibility).length) config.columnVisibility = this.state.columnVisibility;
    return config;
  }

  applyConfig(config: ViewConfig): void {
    this.patch({
      sorting: config.sorting ?? [],
      columnFilters: config.columnFilters ?? [],
      grouping: config.grouping ?? [],
      columnVisibility: { ...this.defaults.visibility, ...(config.columnVisibility ?? {}) },
      pagination: { ...this.state.pagination, pageIndex: 0 },
    });
  }

  /** A column is hidden that is not hidden by default. */
  hasExtraHiddenColumns(): boolean {
    return Object.entries(this.state.columnVisibility).some(([id, visible]) => visible === false && this.defaults.visibility[id] !== false);
  }

  /** Back to the plain table: no filters, sorting, grouping or selection, default columns, first page. */
  reset(): void {
    this.patch({
      columnFilters: [],
      globalFilter: '',
      sorting: [],
      grouping: [],
      columnVisibility: this.defaults.visibility,
      rowSelection: {},
      pagination: { pageIndex: 0, pageSize: DEFAULT_PAGE_SIZE },
    });
  }

  /** The views menu's reset: the default grouping and sorting, nothing else. */
  resetToDefaults(): void {
    this.patch({
      columnFilters: [],
      globalFilter: '',
      sorting: this.defaults.sorting,
      grouping: this.defaults.grouping,
      columnVisibility: this.defaults.visibility,
      pagination: { ...this.state.pagination, pageIndex: 0 },
    });
  }
}
