// Edits of many rows at once and the choices the move dialog offers: where a row may go, bulk
// edits with their totals, budget codes, and what a drop on a row means.
import type { ScheduleRow } from './rows';
import { moveRow, siblingsOf } from './sort-keys';
import { withTotal } from './totals';
import { descendantIds, levelUnder, visibleRows, withLevels } from './tree';

export interface MoveTarget {
  id: string | null;
  label: string;
}

/** Where a row may move: the root or any section but itself and the sections below it, in tree order. */
export function moveTargets(rows: ScheduleRow[], movingIds: string[]): MoveTarget[] {
  const excluded = new Set(movingIds);
  for (const id of movingIds) for (const d of descendantIds(rows, id)) excluded.add(d);
  return [
    { id: null, label: 'No parent (Root level)' },
    ...visibleRows(rows)
      .map((v) => v.row)
      .filter((r) => r.type === 'section' && !excluded.has(r.id))
      .map((r) => ({ id: r.id, label: `${r.itemNumber} ${r.description}` })),
  ];
}

/** The positions offered under a parent: "Position {n} of {count + 1}" for the siblings without the moved rows. */
export function movePositions(rows: ScheduleRow[], parentId: string | null, movingIds: string[]): string[] {
  const count = siblingsOf(rows, parentId, movingIds).length;
  return Array.from({ length: count + 1 }, (_, i) => `Position ${i + 1} of ${count + 1}`);
}

/** A budget code split at its last "-" into cost code and cost type ("04.00-MAT" → "04.00", "MAT"). */
export function splitBudgetCode(code: string | null | undefined): { costCode: string; costType: string } {
  if (!code) return { costCode: '', costType: '' };
  const at = code.lastIndexOf('-');
  return at < 0 ? { costCode: code, costType: '' } : { costCode: code.slice(0, at), costType: code.slice(at + 1) };
}

export interface BulkChange {
  quantity?: string;
  unitOfMeasure?: string;
  costCode?: string;
  costType?: string;
  taxRateId?: string;
  /** undefined: keep each item's section; null: the root; else the section's id. */
  parentId?: string | null;
}

/**
 * Applies the filled fields of a bulk edit to the selected items: quantity, unit, budget code (only
 * with both its parts), tax rate and section. Moving keeps each item's sort key. Totals follow
 * quantity × rate as on every edit.
 */
export function bulkEdit(rows: ScheduleRow[], ids: Iterable<string>, change: BulkChange): ScheduleRow[] {
  const chosen = new Set(ids);
  const quantity = change.quantity?.trim() ? change.quantity.trim() : undefined;
  const unit = change.unitOfMeasure?.trim() ? change.unitOfMeasure.trim() : undefined;
  const budgetCode = change.costCode && change.costType ? `${change.costCode}-${change.costType}` : undefined;
  const moving = change.parentId !== undefined;
  const level = moving ? levelUnder(rows, change.parentId ?? null) : 0;
  const next = rows.map((r) => {
    if (!chosen.has(r.id) || r.type !== 'item') return r;
    const edited: ScheduleRow = { ...r };
    if (quantity !== undefined) edited.quantity = quantity;
    if (unit !== undefined) edited.unitOfMeasure = unit;
    if (budgetCode !== undefined) edited.budgetCode = budgetCode;
    if (change.taxRateId) edited.taxRateId = change.taxRateId;
    if (moving) {
      edited.parentId = change.parentId ?? null;
      edited.level = level;
    }
    return withTotal(edited);
  });
  return moving ? withLevels(next) : next;
}

export type DropKind = 'reorder-above' | 'reorder-below' | 'make-child' | 'reparent';
export interface DropInstruction {
  kind: DropKind;
  /** For reparent: the level the row goes to. */
  level?: number;
}

/** Pixels of indentation per level, for the reparent rule. */
export const INDENT_PX = 24;
/** How far the pointer moves before a drag starts. */
export const DRAG_THRESHOLD_PX = 5;

/**
 * What a drop on `target` means, from the pointer's place in the row: items take their top or bottom
 * half; sections their upper or lower quarter, the middle making the row a child. In the last row
 * of its sibling group, a pointer left of the row's indentation reparents to the level under it.
 */
export function dropInstruction(
  target: ScheduleRow,
  pointer: { fraction: number; x: number },
  lastOfGroup: boolean,
): DropInstruction {
  if (lastOfGroup && pointer.x < target.level * INDENT_PX) {
    return { kind: 'reparent', level: Math.max(0, Math.floor(pointer.x / INDENT_PX)) };
  }
  if (target.type === 'item') return { kind: pointer.fraction < 0.5 ? 'reorder-above' : 'reorder-below' };
  if (pointer.fraction < 0.25) return { kind: 'reorder-above' };
  if (pointer.fraction > 0.75) return { kind: 'reorder-below' };
  return { kind: 'make-child' };
}

/** The rows after dropping `sourceId` on `targetId`; null when the drop is not allowed. */
export function applyDrop(rows: ScheduleRow[], sourceId: string, targetId: string, drop: DropInstruction): ScheduleRow[] | null {
  if (sourceId === targetId || descendantIds(rows, sourceId).has(targetId)) return null;
  const target = rows.find((r) => r.id === targetId);
  if (!target) return null;
  const ids = new Set(rows.map((r) => r.id));
  const parentOf = (r: ScheduleRow) => (r.parentId && ids.has(r.parentId) ? r.parentId : null);
  const placeBeside = (anchor: ScheduleRow, after: boolean) => {
    const parent = parentOf(anchor);
    const siblings = siblingsOf(rows, parent, [sourceId]);
    const at = siblings.findIndex((s) => s.id === anchor.id);
    return moveRow(rows, sourceId, parent, at + (after ? 1 : 0));
  };
  switch (drop.kind) {
    case 'reorder-above':
      return placeBeside(target, false);
    case 'reorder-below':
      return placeBeside(target, true);
    case 'make-child': {
      if (target.type !== 'section') return null;
      return moveRow(rows, sourceId, target.id, siblingsOf(rows, target.id, [sourceId]).length);
    }
    case 'reparent': {
      // Up from the target to the ancestor whose level is not above the wanted level; after it.
      const byId = new Map(rows.map((r) => [r.id, r]));
      let anchor = target;
      while (anchor.level > (drop.level ?? 0)) {
        const parent = parentOf(anchor);
        if (!parent) break;
        anchor = byId.get(parent)!;
      }
      if (anchor.id === sourceId) return null;
      return placeBeside(anchor, true);
    }
  }
}
