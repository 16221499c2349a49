// Fractional sort keys: where a new, inserted or moved row goes among its siblings. Every rule
// works on the siblings' keys only, so one change touches one row (or the moved rows).
import type { ScheduleRow } from './rows';
import { childrenByParent, levelUnder, ROOT, visibleRows, withLevels } from './tree';

/** The siblings under `parentId` sorted by key, without the rows in `excluding`. */
export function siblingsOf<T extends ScheduleRow>(rows: T[], parentId: string | null, excluding: Iterable<string> = []): T[] {
  const skip = new Set(excluding);
  return (childrenByParent(rows).get(parentId ?? ROOT) ?? []).filter((r) => !skip.has(r.id));
}

/** Where a new row under `parentId` goes: after the last child, one level below, numbered after the children. */
export function newRowPlacement(rows: ScheduleRow[], parentId: string | null): { order: number; level: number; itemNumber: string } {
  const children = siblingsOf(rows, parentId);
  const order = children.length ? Math.max(...children.map((c) => c.order)) + 1 : 0;
  return { order, level: levelUnder(rows, parentId), itemNumber: String(children.length + 1) };
}

/** The key for position k among `siblings` (sorted, the moved row already left out). */
export function insertOrder(siblings: { order: number }[], k: number): number {
  if (!siblings.length) return 0;
  if (k <= 0) return siblings[0].order - 1;
  if (k >= siblings.length) return siblings[siblings.length - 1].order + 1;
  return (siblings[k - 1].order + siblings[k].order) / 2;
}

export type Step = 'top' | 'up' | 'down' | 'bottom';

/** The new key of the row moved one step among its siblings; null when it cannot move that way. */
export function steppedOrder(rows: ScheduleRow[], id: string, step: Step): number | null {
  const row = rows.find((r) => r.id === id);
  if (!row) return null;
  const siblings = siblingsOf(rows, row.parentId && rows.some((r) => r.id === row.parentId) ? row.parentId : null);
  const i = siblings.findIndex((s) => s.id === id);
  const last = siblings.length - 1;
  const orders = siblings.map((s) => s.order);
  switch (step) {
    case 'top':
      return i <= 0 ? null : Math.min(...orders) - 1000;
    case 'bottom':
      return i >= last ? null : Math.max(...orders) + 1000;
    case 'up':
      if (i <= 0) return null;
      return i === 1 ? orders[0] - 1000 : (orders[i - 1] + orders[i - 2]) / 2;
    case 'down':
      if (i >= last) return null;
      return i === last - 1 ? orders[last] + 1000 : (orders[i + 1] + orders[i + 2]) / 2;
  }
}

/** Moves one row to position k under `parentId` (the move dialog and drops). */
export function moveRow<T extends ScheduleRow>(rows: T[], id: string, parentId: string | null, k: number): T[] {
  const siblings = siblingsOf(rows, parentId, [id]);
  const order = insertOrder(siblings, k);
  const level = levelUnder(rows, parentId);
  return withLevels(rows.map((r) => (r.id === id ? { ...r, parentId, order, level } : r)));
}

/**
 * Moves the selected rows, in their current order, to position k under `parentId`: the first
 * takes the base key and each next one 100 more.
 */
export function bulkMove<T extends ScheduleRow>(rows: T[], ids: string[], parentId: string | null, k: number): T[] {
  const moving = new Set(ids);
  const siblings = siblingsOf(rows, parentId, moving);
  let base: number;
  if (!siblings.length) base = 0;
  else if (k <= 0) base = siblings[0].order - 1000;
  else if (k >= siblings.length) base = siblings[siblings.length - 1].order + 1000;
  else base = (siblings[k - 1].order + siblings[k].order) / 2;
  const level = levelUnder(rows, parentId);
  const inOrder = visibleRows(rows)
    .map((v) => v.row)
    .filter((r) => moving.has(r.id));
  const keys = new Map(inOrder.map((r, i) => [r.id, base + 100 * i]));
  return withLevels(rows.map((r) => (keys.has(r.id) ? { ...r, parentId, level, order: keys.get(r.id)! } : r)));
}
