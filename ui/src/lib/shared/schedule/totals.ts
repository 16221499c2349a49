// Line totals, section subtotals and the grand total of a schedule, in integer cents.
import { centsText, lineTotalCents, toCents } from './decimal';
import type { ScheduleRow } from './rows';
import { childrenByParent } from './tree';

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

/** The row with its total recomputed from quantity and rate (null unless both are set). */
export function withTotal<T extends ScheduleRow>(row: T): T {
  if (row.type !== 'item') return { ...row, quantity: null, rate: null, unitOfMeasure: null, totalValue: null, budgetCode: null };
  const cents = lineTotalCents(row.quantity, row.rate);
  return { ...row, totalValue: cents === null ? null : centsText(cents) };
}
