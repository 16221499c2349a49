import type { AttachmentReference } from './references';

export const RECENT_LIMIT = 20;

export function recentStorageKey(projectId: string): string {
  return `vanoku-recent-attachments-${projectId}`;
}

const same = (a: AttachmentReference, b: AttachmentReference) =>
  a.referenceType === b.referenceType && a.referenceId === b.referenceId;

/** The list with the chosen references at the top (newest first), each record once, at most 20. */
export function withRecent(list: AttachmentReference[], chosen: AttachmentReference[]): AttachmentReference[] {
  const next = [...chosen].reverse().filter((c, i, all) => all.findIndex((o) => same(o, c)) === i);
  return [...next, ...list.filter((old) => !next.some((c) => same(c, old)))].slice(0, RECENT_LIMIT);
}

export function loadRecent(projectId: string, storage: Storage = localStorage): AttachmentReference[] {
  try {
    const value = JSON.parse(storage.getItem(recentStorageKey(projectId)) ?? '[]');
    return Array.isArray(value) ? (value as AttachmentReference[]) : [];
  } catch {
    return [];
  }
}

/** Remembers references chosen in a project. */
export function rememberRecent(projectId: string, chosen: AttachmentReference[], storage: Storage = localStorage): AttachmentReference[] {
  const next = withRecent(loadRecent(projectId, storage), chosen);
  storage.setItem(recentStorageKey(projectId), JSON.stringify(next));
  return next;
}
