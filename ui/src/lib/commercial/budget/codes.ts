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
