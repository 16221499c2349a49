// The tree of a schedule from parentId: children in sort-key order, the visible depth-first list,
// descendants, and the rows locked by claims.
import type { ScheduleRow } from './rows';

export const ROOT = '';

/** Children of each parent (ROOT for the root) sorted by order; a row whose parent is missing is at the root. */
export function childrenByParent<T extends ScheduleRow>(rows: T[]): Map<string, T[]> {
  const ids = new Set(rows.map((r) => r.id));
  const out = new Map<string, T[]>();
  for (const r of rows) {
    const key = r.parentId && ids.has(r.parentId) ? r.parentId : ROOT;
    const list = out.get(key);
    if (list) list.push(r);
    else out.set(key, [r]);
  }
  for (const list of out.values()) list.sort((a, b) => a.order - b.order);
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
