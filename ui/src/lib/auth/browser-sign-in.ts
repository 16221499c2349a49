// Sign-in with Google, Microsoft or Apple. On the desktop it runs in the system browser and comes
// back as a vanoku://oauth-callback address, which is exchanged here for a session.
import { apiFetch } from '$lib/api/client';
import { isDesktop, loadFullPage, resolveUrl } from '$lib/core/platform';
import { invoke } from '$lib/desktop/bridge';
import { storePreview, type Provider } from './previews';
import { cleanReturnTo } from './return-to';

export const PENDING_INFO_FLAG = 'pending_oauth_info_fetch';

/** The service address that starts a provider sign-in. */
export function providerStartAddress(
  provider: Provider,
  returnTo: string,
  opts: { desktop?: boolean; loginHint?: string; link?: boolean } = {},
): string {
  const query = new URLSearchParams({ returnTo });
  if (opts.desktop) {
    query.set('native', '1');
    query.set('platform', 'desktop');
  } else if (opts.loginHint) {
    query.set('loginHint', opts.loginHint);
  }
  if (opts.link) query.set('link', 'true');
  return `/auth/${provider}?${query}`;
}

/** Starts a provider sign-in: the system browser on the desktop, this window elsewhere. */
export async function startProviderSignIn(provider: Provider, returnTo: string, opts: { loginHint?: string; link?: boolean } = {}): Promise<void> {
  if (!isDesktop()) {
    loadFullPage(providerStartAddress(provider, returnTo, opts));
    return;
  }
  const url = resolveUrl(providerStartAddress(provider, returnTo, { desktop: true, link: opts.link }));
  console.info('[OAuth Timing] opening the system browser for', provider);
  try {
    await invoke('opener.open_url', { url });
  } catch (e) {
    console.error('[OAuth] Failed to open the system browser:', e);
    loadFullPage('/auth?error=desktop_oauth_failed');
  }
}

/**
 * Links a provider account to the signed-in user. The service issues a single-use start address
 * tied to this session, so the sign-in can run in the system browser, which has no session.
 */
export async function startProviderLink(provider: Provider, returnTo: string): Promise<void> {
  const res = await apiFetch(`/api/auth/${provider}/link`, {
    method: 'POST',
    body: JSON.stringify({ returnTo, native: isDesktop() }),
  });
  const reply = (await res.json().catch(() => null)) as { success?: boolean; url?: string; message?: string; error?: string } | null;
  if (!res.ok || reply?.success !== true || !reply.url) throw new Error(reply?.message || reply?.error || 'Failed to start linking');
  if (!isDesktop()) {
    loadFullPage(reply.url);
    return;
  }
  try {
    await invoke('opener.open_url', { url: resolveUrl(reply.url) });
  } catch (e) {
    console.error('[OAuth] Failed to open the system browser:', e);
    loadFullPage('/auth?error=desktop_oauth_failed');
  }
}

/** Completes a browser sign-in from its vanoku://oauth-callback address. */
export async function completeBrowserSignIn(address: string): Promise<void> {
  try {
    const query = new URL(address).searchParams;
    const token = query.get('token');
    if (!token) {
      loadFullPage('/auth?error=missing_token');
      return;
    }
    const res = await apiFetch('/api/auth/exchange-token', { method: 'POST', body: JSON.stringify({ token }) });
    const reply = (await res.json().catch(() => null)) as { success?: boolean; returnTo?: string } | null;
    if (!res.ok || reply?.success !== true) {
      loadFullPage('/auth?error=token_exchange_failed');
      return;
    }
    sessionStorage.setItem(PENDING_INFO_FLAG, '1');
    const path = cleanReturnTo(reply.returnTo || query.get('returnTo') || '/dashboard');
    loadFullPage(path === '/' ? '/dashboard' : path);
  } catch (e) {
    console.error('[OAuth] Completing the browser sign-in failed:', e);
    loadFullPage('/auth?error=callback_error');
  }
}

/**
 * After a browser sign-in, once the root layout has a signed-in user: refresh the stored previews
 * from the service and drop the `fromOAuth` marker from the address.
 */
export async function refreshPreviewsAfterSignIn(): Promise<void> {
  const url = new URL(window.location.href);
  const fromOAuth = url.searchParams.has('fromOAuth');
  if (!fromOAuth && sessionStorage.getItem(PENDING_INFO_FLAG) !== '1') return;
  if (fromOAuth) {
    url.searchParams.delete('fromOAuth');
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
  }
  sessionStorage.removeItem(PENDING_INFO_FLAG);
  try {
    const res = await apiFetch('/api/auth/oauth-info', { headers: { Accept: 'application/json' } });
    if (!res.ok) return;
    const info = (await res.json()) as Partial<Record<Provider, { email?: string; name?: string }>>;
    for (const provider of ['google', 'microsoft', 'apple'] as const) {
      const entry = info[provider];
      if (entry && typeof entry === 'object' && entry.email) storePreview(provider, entry.email, entry.name ?? '');
    }
  } catch (e) {
    console.error('[OAuth Previews] Refreshing the previews failed:', e);
  }
}
