import type { PermissionRow } from './check';
import type { Scope } from './codes';

// Records of the permissions pages.

export interface PermissionTemplate {
  id: string;
  name: string;
  description?: string | null;
  icon?: string | null;
  scope: Scope;
  projectId?: string | null;
  organisationId: string;
  organisationLevel?: boolean;
}

export interface CatalogueEntry {
  id: string;
  name: string;
  description?: string | null;
  category?: string | null;
  scope: Scope;
}

export interface PermissionUser {
  userId: string;
  organisationUserId?: string | null;
  name?: string | null;
  email?: string | null;
  avatarUrl?: string | null;
  organisationName?: string | null;
  templateId?: string | null;
}

export interface PermissionsPageData {
  templates: PermissionTemplate[];
  rows: PermissionRow[];
  users: PermissionUser[];
}

/** Users matching a search text by name, e-mail or organisation, grouped by organisation name. */
export function groupUsers(users: PermissionUser[], text: string): { organisation: string; users: PermissionUser[] }[] {
  const q = text.trim().toLowerCase();
  const groups = new Map<string, PermissionUser[]>();
  for (const u of users) {
    const haystack = [u.name, u.email, u.organisationName].map((v) => (v ?? '').toLowerCase());
    if (q && !haystack.some((v) => v.includes(q))) continue;
    const key = u.organisationName || 'Unknown Organisation';
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(u);
  }
  return [...groups].map(([organisation, list]) => ({ organisation, users: list }));
}

/** The message of a failed user-template change. */
export function userTemplateFailure(sent: { ok: boolean; status: number; statusText: string; unreadable: boolean; reply: { error?: string } }): string {
  if (sent.status < 200 || sent.status >= 300) return `Error ${sent.status}: ${sent.statusText}`;
  if (sent.unreadable) return 'Server returned an invalid response format. You may need to log in again.';
  return sent.reply.error || 'Failed to update user template';
}

/** Initials from a full name: first letters of its words, two at most, upper case, else "U". */
export function nameInitials(name: string | null | undefined): string {
  const letters = (name ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0].toUpperCase())
    .join('');
  return letters || 'U';
}
