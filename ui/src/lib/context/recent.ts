// The last five distinct search texts, newest first, in local storage.

export const RECENT_KEY = 'sidebar-search-recent';
const LIMIT = 5;

export function pushRecent(list: string[], text: string): string[] {
  const t = text.trim();
  if (!t) return list;
  return [t, ...list.filter((x) => x !== t)].slice(0, LIMIT);
}

export function loadRecent(storage: Pick<Storage, 'getItem'> = localStorage): string[] {
  try {
    const value = JSON.parse(storage.getItem(RECENT_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((x) => typeof x === 'string').slice(0, LIMIT) : [];
  } catch {
    return [];
  }
}

export function rememberSearch(text: string, storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage): string[] {
  const list = pushRecent(loadRecent(storage), text);
  storage.setItem(RECENT_KEY, JSON.stringify(list));
  return list;
}
