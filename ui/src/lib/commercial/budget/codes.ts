// The cost code tree of the settings pages: codes in order under their parents, with their depth.
import type { CostCode } from './loaders';

export interface TreeEntry {
  code: CostCode;
  depth: number;
  /** Leaf codes below it (itself for a leaf). */
  leaves: CostCode[];
}

/** The codes depth first, siblings by order then code; codes whose parent is unknown sit at the root. */
export function costCodeTree(codes: readonly CostCode[]): TreeEntry[] {
  const ids = new Set(codes.map((c) => c.id));
  const children = new Map<string, CostCode[]>();
  for (const c of codes) {
    const parent = c.parentCostCodeId && ids.has(c.parentCostCodeId) ? c.parentCostCodeId : '';
    (children.get(parent) ?? children.set(parent, []).get(parent)!).push(c);
  }
  for (const list of children.values()) list.sort((a, b) => a.order - b.order || a.code.localeCompare(b.code, undefined, { numeric: true }));
  const out: TreeEntry[] = [];
  const seen = new Set<string>();
  const walk = (parent: string, depth: number): CostCode[] => {
    const leaves: CostCode[] = [];
    for (const c of children.get(parent) ?? []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      const entry: TreeEntry = { code: c, depth, leaves: [] };
      out.push(entry);
      const below = walk(c.id, depth + 1);
      entry.leaves = below.length ? below : [c];
      leaves.push(...entry.leaves);
    }
    return leaves;
  };
  walk('', 0);
  return out;
}

/** A new code's level (its parent's plus one) and order (after every other code). */
export function newCodePlace(codes: readonly CostCode[], parentId: string | null): { level: number; order: number } {
  const parent = parentId ? codes.find((c) => c.id === parentId) : undefined;
  const largest = codes.reduce((m, c) => Math.max(m, c.order), 0);
  return { level: parent ? parent.level + 1 : 1, order: Math.max(largest, 0) + 1 };
}

// ---- switching every entry of a project on or off at once

export type CatalogueNoun = 'cost types' | 'cost codes';

/** What "Activate All" or "Deactivate All" sends, and what it says when there is nothing to send. */
export interface BulkSwitch {
  send: string[];
  /** Entries left on because the project uses them. */
  skipped: number;
  info: string | null;
}

/** Every entry not already switched so; entries in use are never switched off. */
export function bulkSwitch(entries: readonly { id: string; isActive?: boolean; inUse?: boolean }[], on: boolean, noun: CatalogueNoun): BulkSwitch {
  if (on) {
    const send = entries.filter((e) => !e.isActive).map((e) => e.id);
    return { send, skipped: 0, info: send.length ? null : `All ${noun} already active` };
  }
  const active = entries.filter((e) => e.isActive);
  const send = active.filter((e) => !e.inUse).map((e) => e.id);
  const skipped = active.length - send.length;
  if (send.length) return { send, skipped, info: null };
  return { send, skipped, info: skipped ? `No ${noun} could be deactivated (${skipped} in use)` : `All ${noun} already inactive` };
}

/** The outcome once every switch has answered. */
export function bulkSwitchOutcome(noun: CatalogueNoun, on: boolean, skipped: number, failed: number): { ok: boolean; text: string } {
  if (failed) return { ok: false, text: `${failed} ${failed === 1 ? noun.slice(0, -1) : noun} failed to update` };
  return { ok: true, text: `All ${noun} ${on ? 'activated' : 'deactivated'}${skipped ? ` (${skipped} skipped, in use)` : ''}` };
}

// ---- moving cost codes in the tree (collected, then saved together)

export type TreeMove = 'top' | 'up' | 'down' | 'bottom';

/** A code's place: the reorder call's triple. */
export interface CodePlace {
  id: string;
  order: number;
  parentCostCodeId: string | null;
}

/** The codes with the moves so far applied. */
export function withPlaces(codes: readonly CostCode[], places: ReadonlyMap<string, CodePlace>): CostCode[] {
  return codes.map((c) => {
    const p = places.get(c.id);
    return p ? { ...c, order: p.order, parentCostCodeId: p.parentCostCodeId } : c;
  });
}

/**
 * The places a move among its siblings gives: top and bottom 1000 past the first or last, up and down the
 * mean of the two codes it goes between (1000 past the end when it becomes first or last). Orders are
 * whole numbers: when two neighbours leave no whole number between them, the siblings are numbered
 * afresh 1000 apart in their new order. Null when the code cannot move that way.
 */
export function moveCode(codes: readonly CostCode[], id: string, move: TreeMove): CodePlace[] | null {
  const code = codes.find((c) => c.id === id);
  if (!code) return null;
  const known = new Set(codes.map((c) => c.id));
  const parentOf = (c: CostCode) => (c.parentCostCodeId && known.has(c.parentCostCodeId) ? c.parentCostCodeId : null);
  const parent = parentOf(code);
  const list = codes.filter((c) => parentOf(c) === parent).sort((a, b) => a.order - b.order || a.code.localeCompare(b.code, undefined, { numeric: true }));
  const i = list.findIndex((c) => c.id === id);
  const n = list.length;
  if ((move === 'top' || move === 'up') && i === 0) return null;
  if ((move === 'bottom' || move === 'down') && i === n - 1) return null;
  const between = (a: number, b: number): number | null => {
    const mean = Math.floor((a + b) / 2);
    return mean > Math.min(a, b) && mean < Math.max(a, b) ? mean : null;
  };
  let order: number | null;
  let to: number;
  switch (move) {
    case 'top':
      [order, to] = [list[0].order - 1000, 0];
      break;
    case 'bottom':
      [order, to] = [list[n - 1].order + 1000, n - 1];
      break;
    case 'up':
      [order, to] = [i === 1 ? list[0].order - 1000 : between(list[i - 1].order, list[i - 2].order), i - 1];
      break;
    case 'down':
      [order, to] = [i === n - 2 ? list[n - 1].order + 1000 : between(list[i + 1].order, list[i + 2].order), i + 1];
      break;
  }
  if (order !== null) return [{ id, order, parentCostCodeId: parent }];
  const next = list.filter((c) => c.id !== id);
  next.splice(to, 0, code);
  return next.map((c, k) => ({ id: c.id, order: (k + 1) * 1000, parentCostCodeId: parent }));
}
