import { apiFetch } from '$lib/api/client';
import type { SavedView, ViewConfig, ViewScope } from './types';

/** Where a table's saved views live: the table and the organisation and project it is shown in. */
export interface ViewPlace {
  tableKey: string;
  organisationId?: string | null;
  projectId?: string | null;
}

type Reply = { success?: boolean; error?: string; message?: string } & Record<string, unknown>;

/** Sends a call; a failure throws the reply's `error` or `message`, else the fallback text. */
async function call(path: string, init: RequestInit, fallback: string): Promise<Reply> {
  let reply: Reply = {};
  let ok = false;
  try {
    const res = await apiFetch(path, init);
    ok = res.ok;
    reply = ((await res.json().catch(() => ({}))) ?? {}) as Reply;
  } catch (cause) {
    console.error('[DataTable] Saved views call failed', cause);
  }
  if (!ok || reply.success !== true) throw new Error(reply.error || reply.message || fallback);
  return reply;
}

export async function listViews(place: ViewPlace): Promise<SavedView[]> {
  const query = new URLSearchParams({
    tableKey: place.tableKey,
    organisationId: place.organisationId ?? '',
    projectId: place.projectId ?? '',
  });
  const reply = await call(`/api/data-table-presets?${query}`, { headers: { Accept: 'application/json' } }, 'Failed to load views');
  return (reply.presets as SavedView[]) ?? [];
}

export async function saveView(place: ViewPlace, name: string, scope: ViewScope, config: ViewConfig): Promise<SavedView> {
  const body = {
    name,
    scope,
    tableKey: place.tableKey,
    organisationId: place.organisationId ?? null,
    projectId: place.projectId ?? null,
    config,
  };
  const reply = await call('/api/data-table-presets', { method: 'POST', body: JSON.stringify(body) }, 'Failed to save view');
  return reply.preset as SavedView;
}

export async function updateView(id: string, config: ViewConfig): Promise<SavedView> {
  const reply = await call(
    `/api/data-table-presets/${encodeURIComponent(id)}`,
    { method: 'PATCH', body: JSON.stringify({ config }) },
    'Failed to update view',
  );
  return reply.preset as SavedView;
}

export async function renameView(id: string, name: string): Promise<SavedView> {
  const reply = await call(
    `/api/data-table-presets/${encodeURIComponent(id)}`,
    { method: 'PATCH', body: JSON.stringify({ name }) },
    'Failed to rename view',
  );
  return reply.preset as SavedView;
}

export async function deleteView(id: string): Promise<void> {
  await call(`/api/data-table-presets/${encodeURIComponent(id)}`, { method: 'DELETE' }, 'Failed to delete view');
}
