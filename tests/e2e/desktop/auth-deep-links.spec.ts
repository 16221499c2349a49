import { test, expect } from '@playwright/test';
import { startServiceWithGoogle } from '../browser/auth-accounts';
import { builtOrigin as origin, builtPort, useDesktop } from '../support/desktop';
import { runHost, sleep, waitFor, type Session } from '../support/webdriver';

let google: Awaited<ReturnType<typeof startServiceWithGoogle>>;
test.beforeEach(async () => {
  google = await startServiceWithGoogle(builtPort);
});
test.afterEach(() => google.stop());
const desk = useDesktop();

/**
 * Walks the system browser's part of a provider sign-in for the program with plain requests:
 * the service's start, the provider's approval and the callback, which ends on the hand-off page.
 */
async function browserSignInToken(): Promise<{ token: string; returnTo: string }> {
  let url = `${origin}/auth/google?returnTo=%2Fdashboard&native=1&platform=desktop`;
  const cookies = new Map<string, string>();
  for (let hop = 0; hop < 10; hop++) {
    const toService = url.startsWith(origin);
    const cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');
    const res = await fetch(url, { redirect: 'manual', headers: toService && cookie ? { cookie } : {} });
    if (toService)
      for (const set of res.headers.getSetCookie()) {
        const [pair] = set.split(';');
        const eq = pair.indexOf('=');
        cookies.set(pair.slice(0, eq), pair.slice(eq + 1));
      }
    const location = res.headers.get('location');
    if (!location) throw new Error(`sign-in stopped at ${url}: ${res.status} ${await res.text()}`);
    const next = new URL(location, url);
    if (next.pathname === '/auth/native-callback')
      return { token: next.searchParams.get('token')!, returnTo: next.searchParams.get('returnTo')! };
    url = next.href;
  }
  throw new Error('sign-in did not reach the hand-off page');
}

/** The active tab's address in the stored tab set, once the window shows it. */
const activeTab = (session: Session) =>
  session.execute<string | null>(`
    const set = JSON.parse(localStorage.getItem('vanoku-desktop-tabs') || 'null');
    const tab = set && set.tabs.find((t) => t.id === set.activeTabId);
    return tab && tab.url === location.pathname + location.search ? tab.url : null;`);

const pathOf = async (session: Session) => {
  const url = new URL(await session.url());
  return url.pathname + url.search;
};

test('a second launch with a vanoku:// address opens its path in the running window', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  // Public addresses, so that a signed-out window stays on the page it was sent to instead of
  // moving on to sign-in while the test looks.
  for (const [address, expected] of [
    ['vanoku://open/public/organisation/tok-7/folder/3?view=list', '/public/organisation/tok-7/folder/3?view=list'],
    ['vanoku:////public/tok-3', '/public/tok-3'],
  ]) {
    expect(await runHost(desk.home, [address])).toBe(0);
    await waitFor(`${address} opened`, async () => (await pathOf(session)) === expected);
  }
  await session.end();
});

test('an address the program was started with opens once the page listens', async () => {
  const session = await desk.driver.launch(['vanoku://open/public/organisation/tok-9/folder/1']);
  await waitFor('the started address opened', async () => (await pathOf(session)) === '/public/organisation/tok-9/folder/1');
  await session.end();
});

test('a second launch with the browser sign-in address signs the program in once and opens where it was asked', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await waitFor('the sign-in page', async () => new URL(await session.url()).pathname.startsWith('/auth'));

  google.provider.nextUser = { sub: 'desktop-sub-1', email: `desktop-${Date.now()}@example.com`, name: 'Desktop Person' };
  // The first sign-in creates the account (and would send it to onboarding); the second returns where it was asked.
  await browserSignInToken();
  const { token, returnTo } = await browserSignInToken();
  expect(returnTo).toBe('/dashboard');

  expect(await runHost(desk.home, [`vanoku://oauth-callback?token=${encodeURIComponent(token)}&returnTo=%2Fdashboard`])).toBe(0);
  await waitFor('the dashboard', async () => new URL(await session.url()).pathname === '/dashboard');
  // The window holds the session now, and the token it exchanged cannot be used again.
  const status = await session.execute<number>(
    `return window.__VANOKU__.invoke('http.prepare', { method: 'GET', url: arguments[0] + '/api/auth/oauth-info', headers: [] })
       .then((rid) => window.__VANOKU__.invoke('http.send', { rid })).then((r) => r.status)`,
    origin,
  );
  expect(status).toBe(200);
  const again = await fetch(`${origin}/api/auth/exchange-token`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ token }),
  });
  expect(again.status).toBe(401);

  // Signed in, the addresses of pages behind sign-in open as they are, and the window stays there: the
  // active tab moves to them rather than the tab restore taking the window back.
  for (const [address, expected] of [
    ['vanoku://open/123/456/documents/register', '/123/456/documents/register'],
    // The settings area opens on the profile.
    ['vanoku:////settings', '/settings/account/profile'],
  ]) {
    expect(await runHost(desk.home, [address])).toBe(0);
    await waitFor(`${address} opened`, async () => (await activeTab(session)) === expected);
    await sleep(500);
    expect(await pathOf(session)).toBe(expected);
  }
  await session.end();
});
