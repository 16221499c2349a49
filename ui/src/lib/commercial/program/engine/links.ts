// Dependencies as the task table edits them: the predecessor and successor text ("3FS+2d, 5ss"), and the
// checks that refuse a link before it is made (self-links, duplicates, links that would close a loop).
import type { EngineDependency, LinkType } from './types';

const TYPES: Record<string, LinkType> = { FS: 'fs', SS: 'ss', FF: 'ff', SF: 'sf' };
const ITEM = /^(\d+)\s*([A-Za-z]*)\s*(?:([+-]\s*\d+)\s*[dD])?$/;

export interface LinkItem {
  row: number;
  type: LinkType;
  lagDays: number;
}

/** Parses predecessor or successor text; the first bad item gives the error and no items. */
export function parseLinkText(text: string): { items: LinkItem[] } | { error: string } {
  const items: LinkItem[] = [];
  for (const raw of text.split(',')) {
    const item = raw.trim();
    if (item === '') continue;
    const m = ITEM.exec(item);
    if (!m) return { error: `Invalid dependency: "${item}"` };
    const type = m[2] === '' ? 'fs' : TYPES[m[2].toUpperCase()];
    if (!type) return { error: `Invalid dependency type: "${m[2]}"` };
    items.push({ row: Number(m[1]), type, lagDays: m[3] ? Number(m[3].replace(/\s+/g, '')) : 0 });
  }
  return { items };
}

/** One item as the cell shows it: a plain FS link is only its row number. */
export function formatLinkItem(row: number, type: LinkType, lagDays: number): string {
  if (type === 'fs' && lagDays === 0) return String(row);
  const lag = lagDays === 0 ? '' : `${lagDays > 0 ? '+' : ''}${lagDays}d`;
  return `${row}${type.toUpperCase()}${lag}`;
}

/** Whether `to` can already reach `from` along the links, so that from → to would close a loop. */
export function wouldCloseLoop(deps: readonly EngineDependency[], fromTaskId: string, toTaskId: string): boolean {
  if (fromTaskId === toTaskId) return true;
  const next = new Map<string, string[]>();
  for (const d of deps) {
    const list = next.get(d.fromTaskId);
    if (list) list.push(d.toTaskId);
    else next.set(d.fromTaskId, [d.toTaskId]);
  }
  const seen = new Set<string>([toTaskId]);
  const stack = [toTaskId];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === fromTaskId) return true;
    for (const n of next.get(id) ?? []) {
      if (!seen.has(n)) {
        seen.add(n);
        stack.push(n);
      }
    }
  }
  return false;
}

/** Why a link from → to cannot be added, or null when it can. */
export function linkRefusal(deps: readonly EngineDependency[], fromTaskId: string, toTaskId: string): string | null {
  if (fromTaskId === toTaskId) return 'A task cannot depend on itself';
  if (deps.some((d) => d.fromTaskId === fromTaskId && d.toTaskId === toTaskId)) return 'These tasks are already linked';
  if (wouldCloseLoop(deps, fromTaskId, toTaskId)) return 'This link would create a circular dependency';
  return null;
}

export interface LinkEditPlan {
  /** Existing links to delete (removed, or changed: a changed link is deleted and made again). */
  remove: EngineDependency[];
  add: { fromTaskId: string; toTaskId: string; type: LinkType; lagDays: number }[];
  /** Items left out because they would make a self-link or close a loop. */
  refused: string[];
}

/**
 * What the text typed in a task's predecessor (side 'predecessors') or successor cell changes: links not in
 * the text go, changed ones are made again, new ones are added. `rows` are the task ids of the visible rows,
 * row 1 first; rows that do not exist or name the task itself are ignored.
 */
export function planLinkEdit(
  deps: readonly EngineDependency[],
  taskId: string,
  side: 'predecessors' | 'successors',
  text: string,
  rows: readonly string[],
): LinkEditPlan | { error: string } {
  const parsed = parseLinkText(text);
  if ('error' in parsed) return parsed;
  const mine = (d: EngineDependency) => (side === 'predecessors' ? d.toTaskId === taskId : d.fromTaskId === taskId);
  const other = (d: EngineDependency) => (side === 'predecessors' ? d.fromTaskId : d.toTaskId);
  const existing = new Map(deps.filter(mine).map((d) => [other(d), d]));
  const wanted = new Map<string, LinkItem>();
  for (const item of parsed.items) {
    const id = rows[item.row - 1];
    if (id === undefined || id === taskId) continue;
    wanted.set(id, item);
  }
  const plan: LinkEditPlan = { remove: [], add: [], refused: [] };
  for (const [id, d] of existing) {
    const w = wanted.get(id);
    if (!w || w.type !== d.type || w.lagDays !== d.lagDays) plan.remove.push(d);
  }
  const kept = deps.filter((d) => !plan.remove.includes(d));
  for (const [id, w] of wanted) {
    const d = existing.get(id);
    if (d && w.type === d.type && w.lagDays === d.lagDays) continue;
    const from = side === 'predecessors' ? id : taskId;
    const to = side === 'predecessors' ? taskId : id;
    if (wouldCloseLoop(kept, from, to)) {
      plan.refused.push(formatLinkItem(w.row, w.type, w.lagDays));
      continue;
    }
    const link = { fromTaskId: from, toTaskId: to, type: w.type, lagDays: w.lagDays };
    plan.add.push(link);
    kept.push({ id: '', ...link });
  }
  return plan;
}

/** The cell text of a task's predecessors or successors, by visible row number. */
export function linkText(deps: readonly EngineDependency[], taskId: string, side: 'predecessors' | 'successors', rowOf: ReadonlyMap<string, number>): string {
  const items: string[] = [];
  for (const d of deps) {
    const mine = side === 'predecessors' ? d.toTaskId === taskId : d.fromTaskId === taskId;
    if (!mine) continue;
    const row = rowOf.get(side === 'predecessors' ? d.fromTaskId : d.toTaskId);
    if (row !== undefined) items.push(formatLinkItem(row, d.type, d.lagDays));
  }
  return items.join(', ');
}
