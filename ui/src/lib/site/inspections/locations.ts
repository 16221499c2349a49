// The project's location tree: display order, depths, tier labels, and the spreadsheet it is exported to
// and imported from (one column per tier, one row per location holding its name in its tier's column).

export interface LocationNode {
  id: string;
  parentId: string | null;
  name: string;
  sortOrder: string;
  breadcrumb?: string;
}

const sortValue = (s: string) => {
  const n = Number(s);
  return Number.isFinite(n) ? n : 0;
};

/** The locations depth first from the top, siblings by the numeric value of their sort order. */
export function treeOrder<T extends LocationNode>(locations: T[]): { node: T; depth: number }[] {
  const ids = new Set(locations.map((l) => l.id));
  const children = new Map<string | null, T[]>();
  for (const l of locations) {
    const parent = l.parentId && ids.has(l.parentId) ? l.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), l]);
  }
  for (const list of children.values()) list.sort((a, b) => sortValue(a.sortOrder) - sortValue(b.sortOrder));
  const out: { node: T; depth: number }[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    for (const node of children.get(parent) ?? []) {
      if (seen.has(node.id)) continue;
      seen.add(node.id);
      out.push({ node, depth });
      walk(node.id, depth + 1);
    }
  };
  walk(null, 0);
  return out;
}

/** The deepest depth of the tree; -1 when it is empty. */
export function maxDepth(locations: LocationNode[]): number {
  return treeOrder(locations).reduce((m, r) => Math.max(m, r.depth), -1);
}

/** The label of a depth: the project's tier name when it has one, else "Tier {d+1}". */
export function tierLabel(tierNames: string[] | null | undefined, depth: number): string {
  const name = tierNames?.[depth]?.trim();
  return name ? name : `Tier ${depth + 1}`;
}

/** The sheet of the export: headers "Tier 1" … and one row per location in display order. */
export function exportTable(locations: LocationNode[]): string[][] {
  const ordered = treeOrder(locations);
  const columns = ordered.reduce((m, r) => Math.max(m, r.depth), -1) + 1;
  const header = Array.from({ length: columns }, (_, d) => `Tier ${d + 1}`);
  return [header, ...ordered.map(({ node, depth }) => Array.from({ length: columns }, (_, d) => (d === depth ? node.name : '')))];
}

/** The template offered when the project has no locations yet. */
export const TEMPLATE_TABLE: string[][] = [
  ['Tier 1', 'Tier 2', 'Tier 3', 'Tier 4'],
  ['Building A', '', '', ''],
  ['', 'Level 1', '', ''],
  ['', '', 'Unit 101', ''],
  ['', '', '', 'Bedroom 1'],
  ['', '', '', 'Kitchen'],
  ['', '', 'Unit 102', ''],
  ['', 'Level 2', '', ''],
];

export interface ImportedLocation {
  clientId: string;
  name: string;
  parentId: string | null;
  sortOrder: number;
}
export interface LocationImport {
  locations: ImportedLocation[];
  errors: string[];
  warnings: string[];
}

/** Reads a sheet's rows (the first the headers) into locations whose parents are earlier rows' client ids. */
export function importLocations(table: string[][], newId: () => string): LocationImport {
  const errors: string[] = [];
  const warnings: string[] = [];
  if (table.length <= 1) return { locations: [], errors: ['File must contain at least one data row'], warnings };
  const headers = table[0].map((h) => (h ?? '').trim().toLowerCase());
  const tiers = headers
    .map((h, column) => ({ column, match: /^tier\s*(\d+)$/i.exec(h) }))
    .filter((t) => t.match)
    .map((t) => ({ column: t.column, tier: Number(t.match![1]) }))
    .sort((a, b) => a.tier - b.tier);
  if (tiers.length === 0)
    return {
      locations: [],
      errors: [`File must contain tier columns (e.g. "Tier 1", "Tier 2", "Tier 3"). Found headers: ${headers.filter((h) => h).join(', ')}`],
      warnings,
    };
  const locations: ImportedLocation[] = [];
  const parents: (string | null)[] = tiers.map(() => null);
  const counts = new Map<string | null, number>();
  table.slice(1).forEach((row, index) => {
    const rowNumber = index + 2;
    if (row.every((c) => (c ?? '').trim() === '')) return;
    const filled = tiers.map((t, k) => ({ k, name: (row[t.column] ?? '').trim() })).filter((c) => c.name !== '');
    if (filled.length === 0) {
      warnings.push(`Row ${rowNumber}: No tier value found, skipping`);
      return;
    }
    const { k, name } = filled[filled.length - 1];
    if (filled.length > 1) warnings.push(`Row ${rowNumber}: Multiple tier values found, using deepest (Tier ${tiers[k].tier})`);
    if (/[<>]/.test(name)) {
      errors.push(`Row ${rowNumber}: Name "${name}" contains invalid characters (< or >)`);
      return;
    }
    const parentId = k === 0 ? null : parents[k - 1];
    if (k > 0 && parentId === null) {
      errors.push(`Row ${rowNumber}: "${name}" is in Tier ${tiers[k].tier} but no parent found in Tier ${tiers[k - 1].tier}. Ensure parent rows appear before children.`);
      return;
    }
    const clientId = newId();
    const sortOrder = counts.get(parentId) ?? 0;
    counts.set(parentId, sortOrder + 1);
    locations.push({ clientId, name, parentId, sortOrder });
    parents[k] = clientId;
    for (let d = k + 1; d < parents.length; d++) parents[d] = null;
  });
  return { locations, errors, warnings };
}
