// Line totals, section subtotals and the grand total of a schedule, in integer cents.
import { centsText, lineTotalCents, toCents } from './decimal';
import type { ScheduleRow } from './rows';
import { childrenByParent, treeShape, visibleOrder, type TreeShape } from './tree';

// Rows are never changed in place (every edit makes a new row), so each row's total is worked out once:
// after one rate changes, adding up a large schedule again reads the other rows' totals from here.
const known = new WeakMap<ScheduleRow, bigint | null>();

/** The item's total: quantity × rate when both are set, else its stored total (none for sections). */
export function rowTotalCents(row: ScheduleRow): bigint | null {
  if (row.type !== 'item') return null;
  let total = known.get(row);
  if (total === undefined) {
    total = lineTotalCents(row.quantity, row.rate) ?? toCents(row.totalValue ?? null);
    known.set(row, total);
  }
  return total;
}

/** The sum of every item's total. */
export function grandTotalCents(rows: ScheduleRow[]): bigint {
  let total = 0n;
  for (const r of rows) total += rowTotalCents(r) ?? 0n;
  return total;
}

/** Each section's recursive sum of the item totals below it. */
export function sectionSubtotals(rows: ScheduleRow[]): Map<string, bigint> {
  const children = childrenByParent(rows);
  const out = new Map<string, bigint>();
  const visiting = new Set<string>();
  const sum = (section: ScheduleRow): bigint => {
    const known = out.get(section.id);
    if (known !== undefined) return known;
    if (visiting.has(section.id)) return 0n;
    visiting.add(section.id);
    let total = 0n;
    for (const c of children.get(section.id) ?? []) total += c.type === 'section' ? sum(c) : (rowTotalCents(c) ?? 0n);
    out.set(section.id, total);
    return total;
  };
  for (const r of rows) if (r.type === 'section') sum(r);
  return out;
}

export interface ScheduleTotals {
  subtotals: Map<string, bigint>;
  grand: bigint;
}

/** Above this many changed rows the totals are added up again from scratch. */
const FEW_CHANGES = 64;

// The last totals worked out, with the rows and the tree they were worked out from.
let lastTotals: { rows: ScheduleRow[]; shape: TreeShape; plain: boolean; totals: ScheduleTotals } | null = null;

/**
 * Each section's subtotal and the grand total, as sectionSubtotals and grandTotalCents give them. After
 * an edit that keeps the tree as it was (a rate or quantity typed), only the changed rows are looked at:
 * the difference in each one's total is added to the sections above it and to the grand total, so an
 * edit in a long schedule costs a walk up its parents instead of adding up every row again.
 */
export function scheduleTotals(rows: ScheduleRow[]): ScheduleTotals {
  const shape = treeShape(rows);
  const before = lastTotals;
  if (before && before.shape === shape && before.plain) {
    const changed: number[] = [];
    for (let i = 0; i < rows.length && changed.length <= FEW_CHANGES; i++) if (rows[i] !== before.rows[i]) changed.push(i);
    if (changed.length <= FEW_CHANGES) {
      if (!changed.length) return before.totals;
      const subtotals = new Map(before.totals.subtotals);
      let grand = before.totals.grand;
      for (const i of changed) {
        if (shape.types[i] !== 'item') continue;
        const delta = (rowTotalCents(rows[i]) ?? 0n) - (rowTotalCents(before.rows[i]) ?? 0n);
        if (delta === 0n) continue;
        grand += delta;
        // Up through the sections holding the row; an item's own children count in no section.
        for (let p = parentAt(shape, i); p !== undefined && shape.types[p] === 'section'; p = parentAt(shape, p)) {
          subtotals.set(shape.ids[p], (subtotals.get(shape.ids[p]) ?? 0n) + delta);
        }
      }
      const totals = { subtotals, grand };
      lastTotals = { rows, shape, plain: true, totals };
      return totals;
    }
  }
  const totals = { subtotals: sectionSubtotals(rows), grand: grandTotalCents(rows) };
  // Only a tree without loops or repeated ids is walked up from a changed row; any other is added up afresh.
  lastTotals = { rows, shape, plain: visibleOrder(shape).length === rows.length, totals };
  return totals;
}

const parentAt = (shape: TreeShape, i: number): number | undefined => {
  const parent = shape.parents[i];
  return parent ? shape.index.get(parent) : undefined;
};

/** The row with its total recomputed from quantity and rate (null unless both are set). */
export function withTotal<T extends ScheduleRow>(row: T): T {
  if (row.type !== 'item') return { ...row, quantity: null, rate: null, unitOfMeasure: null, totalValue: null, budgetCode: null };
  const cents = lineTotalCents(row.quantity, row.rate);
  return { ...row, totalValue: cents === null ? null : centsText(cents) };
}
