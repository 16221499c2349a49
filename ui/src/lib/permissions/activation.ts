import { send, type Sent } from '$lib/api/send';
import { toast } from '$lib/shared/toast';

// Switching organisation catalogue entries (types, statuses, templates) on and off for one project.
// Every module's project settings page uses these.

export interface ActivatableEntry {
  id: string;
  isActive: boolean;
}

export interface ActivationTarget {
  /** The catalogue's activation address, e.g. `/api/documents/document-types/activate`. */
  path: string;
  /** The entry's identifier field in the body, e.g. `documentTypeId`; `itemId` for project-scoped lists. */
  idField: string;
  /** Sent as `projectId`, except for project-scoped lists whose address names the project. */
  projectId?: string;
  /** The entry kind in the singular and plural, as the messages say it: "Document type", "document types". */
  kind: string;
  kindPlural: string;
  /** Whether the success toasts end with " for this project" (the default). */
  forThisProject?: boolean;
  /** The word the "Failed to activate {n} …" toast counts in; the entry kind in the plural by default. */
  failureNoun?: string;
}

type Post = (path: string, body: object) => Promise<Sent>;
const post: Post = (path, body) => send('POST', path, body);

const scope = (target: ActivationTarget) => (target.forThisProject === false ? '' : ' for this project');

function body(target: ActivationTarget, id: string, isActive: boolean): object {
  return { [target.idField]: id, ...(target.projectId ? { projectId: target.projectId } : {}), isActive };
}

/** Switches one entry; returns the new state on success, the old one on failure (with the toasts). */
export async function toggleActivation(target: ActivationTarget, entry: ActivatableEntry, run: Post = post): Promise<boolean> {
  const next = !entry.isActive;
  let sent: Sent | null = null;
  try {
    sent = await run(target.path, body(target, entry.id, next));
  } catch {
    sent = null;
  }
  if (sent && sent.status >= 200 && sent.status < 300 && sent.reply.success !== false) {
    toast.success(`${target.kind} ${next ? 'activated' : 'deactivated'}${scope(target)}`);
    return next;
  }
  toast.error(sent?.reply.message || sent?.reply.error || `Failed to update ${target.kind.toLowerCase()} activation`);
  return entry.isActive;
}

/**
 * Activates (or deactivates) every entry not yet in that state, in parallel. When any call fails, nothing
 * changes on screen and the toast counts the failures; otherwise every entry takes the new state.
 */
export async function setAll(target: ActivationTarget, entries: ActivatableEntry[], active: boolean, run: Post = post): Promise<ActivatableEntry[]> {
  const pending = entries.filter((e) => e.isActive !== active);
  const results = await Promise.all(
    pending.map((e) =>
      run(target.path, body(target, e.id, active)).then(
        (s) => s.status >= 200 && s.status < 300 && s.reply.success !== false,
        () => false,
      ),
    ),
  );
  const failures = results.filter((ok) => !ok).length;
  if (failures > 0) {
    toast.error(`Failed to ${active ? 'activate' : 'deactivate'} ${failures} ${target.failureNoun ?? target.kindPlural}`);
    return entries;
  }
  toast.success(`All ${target.kindPlural} ${active ? 'activated' : 'deactivated'}${scope(target)}`);
  return entries.map((e) => ({ ...e, isActive: active }));
}
