import { memo, type FilterFn, type Row, type RowModel, type Table } from '@tanstack/table-core';
import { searchFilter, type ValueFilterFn } from './filters';
import { compareKeys, sortKey, type SortColumn, type SortKey, type SortOrders } from './sort-orders';

/**
 * Row models for large registers: filtering and sorting without per-row allocations, and the outcome of
 * every filter kept per row so that the value lists of "Add Filter" are counted in one pass.
 */

const SEARCH_FILTER = '__search__';

interface FilterTest<T> {
  /** The filter's name in the outcome (the column's id, or the search's). */
  id: string;
  columnId: string;
  fn: FilterFn<T>;
  value: unknown;
  /** The column's values by row index, for filters that decide on the value alone. */
  values: unknown[] | null;
}

/** Which filters each row failed in the last filtering: their number and the last one failed. */
export class FilterOutcome {
  ids: string[] = [];
  failures = new Uint8Array(0);
  lastFailed = new Int16Array(0);

  /** Whether the row passes every filter except the one of the column (a row of that column's value list). */
  passesOthers(rowIndex: number, columnId: string): boolean {
    if (this.failures.length <= rowIndex) return true;
    const n = this.failures[rowIndex];
    return n === 0 || (n === 1 && this.ids[this.lastFailed[rowIndex]] === columnId);
  }
}

/** The search of a column that names its own search text: case-insensitive, over that text. */
function searchTextFilter<T>(searchText: (row: T) => string): FilterFn<T> {
  const fn: FilterFn<T> = (row, _columnId, needle: string) => searchText(row.original).toLowerCase().includes(needle);
  fn.resolveFilterValue = (value: string) => String(value).trim().toLowerCase();
  return fn;
}

export function filteredRowModel<T>(outcome: FilterOutcome, searchColumn: string | undefined, searchText?: (row: T) => string) {
  const search = (searchText ? searchTextFilter(searchText) : searchFilter) as FilterFn<T>;
  return (table: Table<T>) => {
    // Each filtered column's values, read once per set of rows.
    let valuesOf: Row<T>[] | null = null;
    const values = new Map<string, unknown[]>();
    const columnValues = (rows: Row<T>[], columnId: string, fn: FilterFn<T>): unknown[] | null => {
      if (!('testValue' in fn)) return null;
      if (valuesOf !== rows) {
        valuesOf = rows;
        values.clear();
      }
      let list = values.get(columnId);
      if (!list) {
        list = new Array<unknown>(rows.length);
        for (const row of rows) list[row.index] = row.getValue(columnId);
        values.set(columnId, list);
      }
      return list;
    };
    return memo(
      () => [table.getPreFilteredRowModel(), table.getState().columnFilters, table.getState().globalFilter] as const,
      (rowModel: RowModel<T>, columnFilters, globalFilter): RowModel<T> => {
        const tests: FilterTest<T>[] = [];
        for (const { id, value } of columnFilters ?? []) {
          const column = table.getColumn(id);
          const fn = column?.getFilterFn() as FilterFn<T> | undefined;
          if (!fn) continue;
          const resolved = fn.resolveFilterValue ? fn.resolveFilterValue(value) : value;
          tests.push({ id, columnId: id, fn, value: resolved, values: columnValues(rowModel.rows, id, fn) });
        }
        if (globalFilter && searchColumn && table.getColumn(searchColumn)) {
          const value = search.resolveFilterValue!(globalFilter);
          tests.push({ id: SEARCH_FILTER, columnId: searchColumn, fn: search, value, values: columnValues(rowModel.rows, searchColumn, search) });
        }
        const all = rowModel.rows;
        outcome.ids = tests.map((t) => t.id);
        if (outcome.failures.length < all.length) {
          outcome.failures = new Uint8Array(all.length);
          outcome.lastFailed = new Int16Array(all.length);
        }
        if (tests.length === 0) {
          outcome.failures.fill(0);
          return rowModel;
        }
        const rows: Row<T>[] = [];
        for (let i = 0; i < all.length; i++) {
          const row = all[i];
          let failures = 0;
          let last = -1;
          for (let k = 0; k < tests.length; k++) {
            const t = tests[k];
            const passes = t.values
              ? (t.fn as unknown as ValueFilterFn).testValue(t.values[row.index], t.value as never)
              : t.fn(row, t.columnId, t.value, () => {});
            if (!passes) {
              failures++;
              last = k;
              if (failures > 1) break;
            }
          }
          outcome.failures[row.index] = failures;
          outcome.lastFailed[row.index] = last;
          if (failures === 0) rows.push(row);
        }
        // Rows are found by id through the core model; this model lists them only.
        return { rows, flatRows: rows, rowsById: {} };
      },
      { key: false, debug: () => false },
    );
  };
}

/**
 * Without grouping the filtered rows pass straight on. The grouped model would walk them all to reset each
 * row's depth and parent, which only grouping changes: that walk is left to the first read after grouping.
 */
function withoutGroupingPassThrough<T>(inner: (table: Table<T>) => () => RowModel<T>) {
  return (table: Table<T>) => {
    const group = inner(table);
    let placed = false;
    return () => {
      if (placed && table.getState().grouping.length === 0) return table.getPreGroupedRowModel();
      const model = group();
      placed = table.getState().grouping.length === 0;
      return model;
    };
  };
}

/** Ascending comparison of two positions by one column's keys; missing keys stay last in both directions. */
function comparer(keys: SortKey[], desc: boolean) {
  const dir = desc ? -1 : 1;
  return (x: number, y: number): number => {
    const a = keys[x];
    const b = keys[y];
    if (a === b) return 0;
    if (a === null) return 1;
    if (b === null) return -1;
    return compareKeys(a, b) * dir;
  };
}

/** The sortable columns in display order, hidden ones last: the order their orders are worked out in. */
export function sortColumns<T>(table: Table<T>): SortColumn<T>[] {
  const visible = table.getVisibleLeafColumns();
  const hidden = table.getAllLeafColumns().filter((c) => !visible.includes(c));
  return [...visible, ...hidden].filter((c) => c.getCanSort()).map((c) => ({ id: c.id, accessorFn: c.accessorFn }));
}

/**
 * Sorting by the sorted columns in order. The keys and ascending orders of ungrouped rows come from
 * `orders`, which works them out once per set of rows (in the background for large registers), so the
 * first sort of a column and turning its order around cost only a walk over the rows.
 */
export function sortedRowModel<T>(orders: SortOrders<T>) {
  return (table: Table<T>) => {
    const keysOf = (rows: Row<T>[], id: string): { keys: SortKey[]; byIndex: boolean } => {
      if (table.getState().grouping.length === 0) {
        orders.sync(table.getCoreRowModel().rows, sortColumns(table));
        return { keys: orders.keys(id), byIndex: true };
      }
      return { keys: rows.map((r) => sortKey(r.getValue(id))), byIndex: false };
    };

    return memo(
      () => [table.getState().sorting, table.getPreSortedRowModel()] as const,
      (sorting, rowModel: RowModel<T>): RowModel<T> => {
        const active = (sorting ?? []).filter((s) => table.getColumn(s.id)?.getCanSort());
        if (!active.length || !rowModel.rows.length) return rowModel;
        const flatRows: Row<T>[] = [];
        const core = table.getCoreRowModel().rows;
        // One column over ungrouped rows: the column's ascending order (worked out in the background when
        // the rows arrived, or now) is walked forwards or backwards, keeping the rows present; a change of
        // direction or filter is linear.
        if (active.length === 1 && table.getState().grouping.length === 0) {
          const { id, desc } = active[0];
          orders.sync(core, sortColumns(table));
          const { order, present } = orders.order(id);
          const member = new Uint8Array(core.length);
          for (const r of rowModel.rows) member[r.index] = 1;
          const take = (p: number) => {
            if (member[order[p]]) flatRows.push(core[order[p]]);
          };
          if (desc) for (let p = present - 1; p >= 0; p--) take(p);
          else for (let p = 0; p < present; p++) take(p);
          for (let p = present; p < order.length; p++) take(p);
          return { rows: flatRows, flatRows, rowsById: rowModel.rowsById };
        }
        const sortRows = (rows: Row<T>[]): Row<T>[] => {
          // Positions to sort: core row indexes for ungrouped rows, else positions in `rows`.
          const found = active.map((s) => keysOf(rows, s.id));
          const byIndex = found[0].byIndex;
          const order = rows.map((r, i) => (byIndex ? r.index : i));
          const compares = active.map((s, k) => comparer(found[k].keys, s.desc));
          order.sort(
            compares.length === 1
              ? (x, y) => compares[0](x, y) || x - y
              : (x, y) => {
                  for (const c of compares) {
                    const r = c(x, y);
                    if (r !== 0) return r;
                  }
                  return x - y;
                },
          );
          return order.map((p) => {
            const row = byIndex ? core[p] : rows[p];
            flatRows.push(row);
            // Group rows are copied so that the grouped model keeps its own order.
            return row.subRows?.length ? { ...row, subRows: sortRows(row.subRows) } : row;
          });
        };
        return { rows: sortRows(rowModel.rows), flatRows, rowsById: rowModel.rowsById };
      },
      { key: false, debug: () => false },
    );
  };
}

/** Expanding group rows only while rows are grouped: an ungrouped register is its sorted rows. */
export function expandedRowModel<T>(inner: (table: Table<T>) => () => RowModel<T>) {
  return (table: Table<T>) => {
    const expand = inner(table);
    return () => (table.getState().grouping.length ? expand() : table.getPreExpandedRowModel());
  };
}

/** A group of rows without a value for its column (none, null or empty text). */
function isEmptyGroup<T>(table: Table<T>, row: Row<T>): boolean {
  if (!row.groupingColumnId) return false;
  const value = table.getColumn(row.groupingColumnId)?.accessorFn?.(row.original, row.index);
  return value === undefined || value === null || value === '';
}

/**
 * Grouping where rows without a value for a grouping column stay ungrouped at that level: they sit beside
 * the groups of their parent (or at the top) instead of in a group of their own.
 */
export function groupedRowModel<T>(inner: (table: Table<T>) => () => RowModel<T>, ungroupEmpty: boolean) {
  const grouping = withoutGroupingPassThrough(inner);
  if (!ungroupEmpty) return grouping;
  return (table: Table<T>) => {
    const group = grouping(table);
    let from: RowModel<T> | null = null;
    let made: RowModel<T> | null = null;
    return () => {
      const model = group();
      if (model === from && made) return made;
      from = model;
      const empty = model.flatRows.filter((r) => isEmptyGroup(table, r));
      if (!empty.length) return (made = model);
      const gone = new Set(empty);
      // The grouped model made these group rows for this model only: their lists are set in place.
      const lift = (rows: Row<T>[]): Row<T>[] => {
        const out: Row<T>[] = [];
        for (const row of rows) {
          if (gone.has(row)) out.push(...lift(row.subRows));
          else {
            if (row.groupingColumnId && row.subRows.length) row.subRows = lift(row.subRows);
            out.push(row);
          }
        }
        return out;
      };
      // Each row's depth is its level in what is left (as the grouped model sets it for its rows).
      const place = (rows: Row<T>[], depth: number) => {
        for (const row of rows) {
          row.depth = depth;
          if (row.groupingColumnId) place(row.subRows, depth + 1);
        }
      };
      const rows = lift(model.rows);
      place(rows, 0);
      const rowsById = { ...model.rowsById };
      for (const row of empty) delete rowsById[row.id];
      return (made = { rows, flatRows: model.flatRows.filter((r) => !gone.has(r)), rowsById });
    };
  };
}
