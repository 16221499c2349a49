// The tile view of the register: its own search, one value filter and grouping over the rows shown.
import type { RegisterRow } from './register';

export const TILES_PER_PAGE = 20;

/** Columns the tiles can be grouped and filtered by, with their labels. */
export const TILE_FIELDS = {
  discipline: 'Discipline',
  status: 'Status',
  type: 'Type',
  revision: 'Revision',
  organisation: 'Organisation',
  createdBy: 'Created By',
} as const;
export type TileField = keyof typeof TILE_FIELDS;

export const tileValue = (row: RegisterRow, field: TileField): string => String(row[field] ?? '');

/** The rows whose file name, name or number contain the search text (case-insensitive). */
export function searchTiles(rows: RegisterRow[], text: string): RegisterRow[] {
  const q = text.trim().toLowerCase();
  if (!q) return rows;
  return rows.filter((r) => [r.fileName, r.documentName, r.documentNumber].some((v) => (v ?? '').toLowerCase().includes(q)));
}

/** Groups sorted by their key; an empty key shows as "No Value". */
export function groupTiles(rows: RegisterRow[], field: TileField): { key: string; rows: RegisterRow[] }[] {
  const groups = new Map<string, RegisterRow[]>();
  for (const r of rows) {
    const key = tileValue(r, field) || 'No Value';
    groups.set(key, [...(groups.get(key) ?? []), r]);
  }
  return [...groups].sort(([a], [b]) => a.localeCompare(b)).map(([key, list]) => ({ key, rows: list }));
}
