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

// ---- The locations screen

export type CellStatus = 'passed' | 'has_issues' | 'in_progress' | 'none';

/** A location with how the inspections at it and under it stand (the service counts them). */
export interface LocationStatus extends LocationNode {
  breadcrumb: string;
  depth: number;
  total: number;
  completed: number;
  inProgress: number;
  failedItems: number;
  openObservations: number;
  cellStatus: CellStatus;
}

/** What a cell reads: "--" without inspections, "PASS" when passed, else "{completed}/{total}". */
export function cellText(l: Pick<LocationStatus, 'total' | 'completed' | 'cellStatus'>): string {
  if (l.total === 0) return '--';
  return l.cellStatus === 'passed' ? 'PASS' : `${l.completed}/${l.total}`;
}

export function cellTooltip(l: Pick<LocationStatus, 'name' | 'total' | 'completed' | 'openObservations'>): string {
  return `${l.name}: ${l.completed}/${l.total} inspections, ${l.openObservations} observations`;
}

export interface ElevationDepths {
  gdepth: number;
  rdepth: number;
  cdepth: number;
}
export const DEFAULT_ELEVATION: ElevationDepths = { gdepth: 0, rdepth: 1, cdepth: 2 };
export const ELEVATION_DEPTHS_PROBLEM = 'Choose strictly increasing depths — Group by < Rows < Columns.';

/** The depths of an elevation, or null when they do not increase strictly or leave the tree. */
export function elevationProblem(d: ElevationDepths, deepest: number): string | null {
  const valid = [d.gdepth, d.rdepth, d.cdepth].every((x) => Number.isInteger(x) && x >= 0 && x <= deepest);
  return valid && d.gdepth < d.rdepth && d.rdepth < d.cdepth ? null : ELEVATION_DEPTHS_PROBLEM;
}

/** Depths read from the address (each of `gdepth`, `rdepth`, `cdepth`), or null when it names none. */
export function depthsFromQuery(query: URLSearchParams): ElevationDepths | null {
  if (!['gdepth', 'rdepth', 'cdepth'].some((k) => query.has(k))) return null;
  const read = (k: keyof ElevationDepths) => (query.has(k) ? Number(query.get(k)) : DEFAULT_ELEVATION[k]);
  return { gdepth: read('gdepth'), rdepth: read('rdepth'), cdepth: read('cdepth') };
}

export interface ElevationRow<T> {
  row: T;
  cells: T[];
}
export interface ElevationGroup<T> {
  group: T;
  rows: ElevationRow<T>[];
}

/**
 * The matrix of the elevation view: one block per location at the group depth, in it one row per
 * location under it at the rows depth, and in each row the locations under that row at the columns
 * depth, all in tree order.
 */
export function elevation<T extends LocationNode>(locations: T[], d: ElevationDepths): ElevationGroup<T>[] {
  const ordered = treeOrder(locations);
  const byId = new Map(locations.map((l) => [l.id, l]));
  const ancestorAt = (node: T, nodeDepth: number, depth: number): T | null => {
    let at: T | undefined = node;
    for (let k = nodeDepth; k > depth && at; k--) at = at.parentId ? byId.get(at.parentId) : undefined;
    return at ?? null;
  };
  const groups: ElevationGroup<T>[] = [];
  const groupOf = new Map<string, ElevationGroup<T>>();
  const rowOf = new Map<string, ElevationRow<T>>();
  for (const { node, depth } of ordered) {
    if (depth === d.gdepth) {
      const g = { group: node, rows: [] };
      groups.push(g);
      groupOf.set(node.id, g);
    } else if (depth === d.rdepth) {
      const g = groupOf.get(ancestorAt(node, depth, d.gdepth)?.id ?? '');
      if (!g) continue;
      const r = { row: node, cells: [] };
      g.rows.push(r);
      rowOf.set(node.id, r);
    } else if (depth === d.cdepth) {
      rowOf.get(ancestorAt(node, depth, d.rdepth)?.id ?? '')?.cells.push(node);
    }
  }
  return groups;
}

// ---- Tier names

/** The tier-name inputs: the saved names, at least one per depth of the tree and at least one. */
export function tierInputs(saved: string[] | null | undefined, deepest: number): string[] {
  const names = [...(saved ?? [])];
  while (names.length < Math.max(deepest + 1, 1)) names.push('');
  return names;
}

/** The names compared: each trimmed, trailing blanks left out. */
function meaningful(names: string[]): string[] {
  const out = names.map((n) => n.trim());
  while (out.length && out[out.length - 1] === '') out.pop();
  return out;
}
export function tierNamesChanged(saved: string[] | null | undefined, edited: string[]): boolean {
  const a = meaningful(saved ?? []);
  const b = meaningful(edited);
  return a.length !== b.length || a.some((n, i) => n !== b[i]);
}

// ---- Choosing locations (a tree of tri-state boxes)

export type TriState = 'none' | 'all' | 'some';

/** Each location's id with the ids of itself and everything under it. */
export function subtrees(locations: LocationNode[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  const ordered = treeOrder(locations);
  // Depth first, a location's subtree is itself and the run of deeper rows right after it.
  ordered.forEach(({ node, depth }, i) => {
    const ids = [node.id];
    for (let k = i + 1; k < ordered.length && ordered[k].depth > depth; k++) ids.push(ordered[k].node.id);
    out.set(node.id, ids);
  });
  return out;
}

/** None, all or some of the ids chosen. */
export function triState(ids: string[], chosen: Set<string>): TriState {
  const n = ids.filter((id) => chosen.has(id)).length;
  return n === 0 ? 'none' : n === ids.length ? 'all' : 'some';
}

/** Ticking a box: a fully chosen group is dropped whole, otherwise it is added whole. */
export function toggled(chosen: string[], ids: string[]): string[] {
  const set = new Set(chosen);
  if (triState(ids, set) === 'all') return chosen.filter((id) => !ids.includes(id));
  for (const id of ids) set.add(id);
  return [...chosen, ...ids.filter((id) => !chosen.includes(id))];
}

/**
 * The rows of the tree as shown. With a text filter or "selected only", the matching locations show with
 * all their ancestors opened; otherwise a location shows when every ancestor is expanded.
 */
export function visibleRows<T extends LocationNode & { breadcrumb: string }>(
  ordered: { node: T; depth: number }[],
  opts: { filter: string; selectedOnly: boolean; chosen: Set<string>; expanded: Set<string> },
): { node: T; depth: number }[] {
  const text = opts.filter.trim().toLowerCase();
  const byId = new Map(ordered.map((r) => [r.node.id, r.node]));
  const ancestors = (n: T) => {
    const out: string[] = [];
    for (let p = n.parentId ? byId.get(n.parentId) : undefined; p && out.length < 100; p = p.parentId ? byId.get(p.parentId) : undefined) out.push(p.id);
    return out;
  };
  if (text || opts.selectedOnly) {
    const shown = new Set<string>();
    for (const { node } of ordered)
      if ((!text || node.breadcrumb.toLowerCase().includes(text)) && (!opts.selectedOnly || opts.chosen.has(node.id))) {
        shown.add(node.id);
        for (const a of ancestors(node)) shown.add(a);
      }
    return ordered.filter((r) => shown.has(r.node.id));
  }
  return ordered.filter((r) => ancestors(r.node).every((a) => opts.expanded.has(a)));
}
