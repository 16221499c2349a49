// The tree of a schedule from parentId: children in sort-key order, the visible depth-first list,
// descendants, and the rows locked by claims.
import type { ScheduleRow } from './rows';

export const ROOT = '';

// The last tree worked out, as row positions: an edit that leaves every row's id, parent, sort key and
// type as they were (a rate typed, a description changed) reuses it instead of grouping and sorting again.
interface Shape {
  ids: string[];
  parents: (string | null)[];
  orders: number[];
  types: string[];
  lists: Map<string, number[]>;
}
let last: Shape | null = null;

function sameShape(shape: Shape, rows: ScheduleRow[]): boolean {
  if (shape.ids.length !== rows.length) return false;
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (r.id !== shape.ids[i] || r.parentId !== shape.parents[i] || r.order !== shape.orders[i] || r.type !== shape.types[i]) return false;
  }
  return true;
}

function shapeOf(rows: ScheduleRow[]): Shape {
  const ids = new Set(rows.map((r) => r.id));
  const lists = new Map<string, number[]>();
  rows.forEach((r, i) => {
    const key = r.parentId && ids.has(r.parentId) ? r.parentId : ROOT;
    const list = lists.get(key);
    if (list) list.push(i);
    else lists.set(key, [i]);
  });
  for (const list of lists.values()) list.sort((a, b) => rows[a].order - rows[b].order || a - b);
  return { ids: rows.map((r) => r.id), parents: rows.map((r) => r.parentId), orders: rows.map((r) => r.order), types: rows.map((r) => r.type), lists };
}

/** Children of each parent (ROOT for the root) sorted by order; a row whose parent is missing is at the root. */
export function childrenByParent<T extends ScheduleRow>(rows: T[]): Map<string, T[]> {
  if (!last || !sameShape(last, rows)) last = shapeOf(rows);
  const out = new Map<string, T[]>();
  for (const [key, list] of last.lists) out.set(key, list.map((i) => rows[i]));
  return out;
}

export interface VisibleRow<T extends ScheduleRow> {
  row: T;
  depth: number;
}

/** The depth-first walk that descends only into expanded sections. */
export function visibleRows<T extends ScheduleRow>(rows: T[], expanded: (id: string) => boolean = () => true): VisibleRow<T>[] {
  const children = childrenByParent(rows);
  const out: VisibleRow<T>[] = [];
  const seen = new Set<string>();
  const walk = (parent: string, depth: number) => {
    for (const row of children.get(parent) ?? []) {
      if (seen.has(row.id)) continue; // a loop in bad data is walked once
      seen.add(row.id);
      out.push({ row, depth });
      if (row.type === 'section' && expanded(row.id)) walk(row.id, depth + 1);
    }
  };
  walk(ROOT, 0);
  return out;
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
  const byId = new Map(rows.map((r) => [r.id, r]));
  const out = new Set<string>();
  for (const id of claimed) {
    let at = byId.get(id);
    while (at && !out.has(at.id)) {
      out.add(at.id);
      at = at.parentId ? byId.get(at.parentId) : undefined;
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
