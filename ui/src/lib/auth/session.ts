// The signed-in session as the page sees it: the service holds it behind a cookie; the page only
// starts it (forms, browser hand-off), reports the time zone and ends it.
import { apiFetch } from '$lib/api/client';
import { loadFullPage } from '$lib/core/platform';

/**
 * Where a reply's `redirectTo` leads: `/` is the dashboard, opened at once (the start address would only
 * send the window on, loading the signed-in state a second time).
 */
export function landingPath(path: string): string {
  return path === '/' ? '/dashboard' : path;
}

/** Tells the service the system's time zone; failures do not concern the user. */
export async function postTimeZone(): Promise<void> {
  try {
    const timezone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    await apiFetch('/api/settings/timezone', { method: 'POST', body: JSON.stringify({ timezone }) });
  } catch {
    /* ignored */
  }
}

/** Ends the session at the service (even when that fails, e.g. offline) and returns to the sign-in page. */
export async function signOut(): Promise<void> {
  try {
    const res = await apiFetch('/api/auth/signout', { method: 'POST' });
    if (!res.ok) throw new Error(`status ${res.status}`);
  } catch (e) {
    console.warn('[Logout] API signout failed, continuing to auth page', e);
  }
  loadFullPage('/auth');
}

export interface Reply {
  success?: boolean;
  error?: string;
  message?: string;
  redirectTo?: string;
  returnTo?: string;
  form?: { errors?: Record<string, string[]> };
  [key: string]: unknown;
}

/** POSTs a JSON body and reads the reply envelope; a reply that is not JSON reads as a failure. */
export async function postJson(path: string, body?: object): Promise<{ status: number; reply: Reply }> {
  const res = await apiFetch(path, { method: 'POST', body: body ? JSON.stringify(body) : undefined });
  const reply = (await res.json().catch(() => ({ success: false }))) as Reply;
  if (!res.ok && reply.success === undefined) reply.success = false;
  return { status: res.status, reply };
}
