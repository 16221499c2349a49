// The tree of a schedule from parentId: children in sort-key order, the visible depth-first list,
// descendants, and the rows locked by claims.
import type { ScheduleRow } from './rows';

export const ROOT = '';

/**
 * The tree of a list of rows, by their positions in the list: each parent's children (ROOT for the root)
 * in sort-key order. An edit that leaves every row's id, parent, sort key and type as they were (a rate
 * typed, a description changed) gets the same shape back, so what depends only on the shape (the
 * visible order, the locked rows) need not be worked out again.
 */
export interface TreeShape {
  readonly ids: string[];
  readonly parents: (string | null)[];
  readonly orders: number[];
  readonly types: string[];
  /** Each id's position (the last one's, should an id be repeated). */
  readonly index: Map<string, number>;
  readonly lists: Map<string, number[]>;
}
let last: TreeShape | null = null;

function sameShape(shape: TreeShape, rows: ScheduleRow[]): boolean {
  if (shape.ids.length !== rows.length) return false;
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (r.id !== shape.ids[i] || r.parentId !== shape.parents[i] || r.order !== shape.orders[i] || r.type !== shape.types[i]) return false;
  }
  return true;
}

function shapeOf(rows: ScheduleRow[]): TreeShape {
  const index = new Map(rows.map((r, i) => [r.id, i]));
  const lists = new Map<string, number[]>();
  rows.forEach((r, i) => {
    const key = r.parentId && index.has(r.parentId) ? r.parentId : ROOT;
    const list = lists.get(key);
    if (list) list.push(i);
    else lists.set(key, [i]);
  });
  for (const list of lists.values()) list.sort((a, b) => rows[a].order - rows[b].order || a - b);
  return { ids: rows.map((r) => r.id), parents: rows.map((r) => r.parentId), orders: rows.map((r) => r.order), types: rows.map((r) => r.type), index, lists };
}

/** The rows' tree; the very same object as last time while their ids, parents, sort keys and types are unchanged. */
export function treeShape(rows: ScheduleRow[]): TreeShape {
  if (!last || !sameShape(last, rows)) last = shapeOf(rows);
  return last;
}

/** Children of each parent (ROOT for the root) sorted by order; a row whose parent is missing is at the root. */
export function childrenByParent<T extends ScheduleRow>(rows: T[]): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const [key, list] of treeShape(rows).lists) out.set(key, list.map((i) => rows[i]));
  return out;
}

export interface VisibleRow<T extends ScheduleRow> {
  row: T;
  depth: number;
}

/** A visible row by its position in the list. */
export interface VisiblePlace {
  id: string;
  index: number;
  depth: number;
}

/** The depth-first walk of a shape that descends only into expanded sections, as positions in the list. */
export function visibleOrder(shape: TreeShape, expanded: (id: string) => boolean = () => true): VisiblePlace[] {
  const out: VisiblePlace[] = [];
  const seen = new Set<string>();
  const walk = (parent: string, depth: number) => {
    for (const index of shape.lists.get(parent) ?? []) {
      const id = shape.ids[index];
      if (seen.has(id)) continue; // a loop in bad data is walked once
      seen.add(id);
      out.push({ id, index, depth });
      if (shape.types[index] === 'section' && expanded(id)) walk(id, depth + 1);
    }
  };
  walk(ROOT, 0);
  return out;
}

/** The depth-first walk that descends only into expanded sections. */
export function visibleRows<T extends ScheduleRow>(rows: T[], expanded: (id: string) => boolean = () => true): VisibleRow<T>[] {
  return visibleOrder(treeShape(rows), expanded).map(({ index, depth }) => ({ row: rows[index], depth }));
}

/** Every row below `id`. */
export function descendantIds(rows: ScheduleRow[], id: string): Set<string> {
  const children = childrenByParent(rows);
  const out = new Set<string>();
  const stack = [id];
  while (stack.length) {
    for (const c of children.get(stack.pop()!) ?? []) {
      if (out.has(c.id) || c.id === id) continue;
      out.add(c.id);
      stack.push(c.id);
    }
  }
  return out;
}

/** Rows that are claimed or hold a claimed row below them. */
export function lockedIds(rows: ScheduleRow[], claimed: Iterable<string>): Set<string> {
  return lockedIn(treeShape(rows), claimed);
}

/** The locked rows of a shape: the claimed rows and every row above them. */
export function lockedIn(shape: TreeShape, claimed: Iterable<string>): Set<string> {
  const out = new Set<string>();
  for (const id of claimed) {
    let at = shape.index.get(id);
    while (at !== undefined && !out.has(shape.ids[at])) {
      out.add(shape.ids[at]);
      const parent = shape.parents[at];
      at = parent ? shape.index.get(parent) : undefined;
    }
  }
  return out;
}

/** The level of a row placed under `parentId` (0 at the root). */
export function levelUnder(rows: ScheduleRow[], parentId: string | null): number {
  if (!parentId) return 0;
  const parent = rows.find((r) => r.id === parentId);
  return parent ? parent.level + 1 : 0;
}

/** The rows with every level recomputed from the tree (after a section moved, its rows follow). */
export function withLevels<T extends ScheduleRow>(rows: T[]): T[] {
  const depth = new Map(visibleRows(rows).map((v) => [v.row.id, v.depth]));
  return rows.map((r) => {
    const level = depth.get(r.id) ?? 0;
    return r.level === level ? r : { ...r, level };
  });
}
