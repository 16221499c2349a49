import type { PermissionMap } from './codes';

// How the UI reads a permission map. No map at all (undefined/null) means the page was given
// no restrictions; an empty map means the user holds nothing.

/** Whether a module (a permission category) is available. */
export function hasModule(map: PermissionMap | null | undefined, category: string): boolean {
  if (!map) return true;
  if (Object.keys(map).length === 0) return false;
  return (map[category]?.length ?? 0) > 0;
}

/** Whether the user holds one code of a category. */
export function hasCode(map: PermissionMap | null | undefined, category: string, code: string): boolean {
  if (!map) return true;
  return map[category]?.includes(code) ?? false;
}

/** The template whose name contains "owner" (any case) is the full-access template nobody edits. */
export function isOwnerTemplate(name: string | null | undefined): boolean {
  return (name ?? '').toLowerCase().includes('owner');
}

/** A permission row of the permissions pages: one catalogue entry and its value per template. */
export interface PermissionRow {
  id: string;
  name: string;
  category?: string | null;
  description?: string | null;
  templates: Record<string, boolean>;
}

/** Share of rows enabled in one template, as a whole per cent. */
export function templatePercent(rows: PermissionRow[], templateId: string): number {
  if (rows.length === 0) return 0;
  const enabled = rows.filter((r) => r.templates[templateId] === true).length;
  return Math.round((enabled / rows.length) * 100);
}

/** Categories whose heading is not their words capitalised. */
const SPELLED_CATEGORIES: Record<string, string> = { ai_chat: 'AI Chat', sds: 'Safety Data Sheets' };

/** "site_diary" -> "Site Diary"; a missing category is "General". */
export function categoryHeading(category: string | null | undefined): string {
  if (!category) return 'General';
  if (Object.hasOwn(SPELLED_CATEGORIES, category)) return SPELLED_CATEGORIES[category];
  return category
    .split('_')
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join(' ');
}

/** Groups catalogue entries by category, keeping the order of first appearance. */
export function groupByCategory<T extends { category?: string | null }>(items: T[]): { category: string; items: T[] }[] {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = item.category || '';
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(item);
  }
  return [...groups].map(([category, items]) => ({ category, items }));
}
