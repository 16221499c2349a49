import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { expect, test, type APIRequestContext } from '@playwright/test';
import type { OidcProvider } from '../support/oidc-provider';
import { databasePath } from '../support/outbox';
import { servicePort } from '../support/paths';
import type { RunningService } from '../support/service';
import { createVerifiedAccount, PASSWORD, startServiceWithGoogle, uniqueEmail } from './auth-accounts';

let provider: OidcProvider;
let service: RunningService;
let stop: () => Promise<void>;

test.beforeAll(async () => {
  ({ provider, service, stop } = await startServiceWithGoogle(servicePort + 13));
});

test.afterAll(async () => {
  await stop?.();
});

test.describe.configure({ mode: 'serial' });

function sql(statement: string): string {
  return execFileSync('sqlite3', [databasePath(service.dataDir), statement]).toString().trim();
}

/** Follows a browser's redirects by hand from `address`; answers the last reply. */
async function follow(request: APIRequestContext, address: string) {
  let url = new URL(address, service.origin).toString();
  for (let hops = 0; hops < 10; hops += 1) {
    const res = await request.get(url, { maxRedirects: 0 });
    const location = res.headers()['location'];
    if (res.status() !== 302 || !location) return { res, url };
    url = new URL(location, url).toString();
  }
  throw new Error('too many redirects');
}

async function googleLinked(request: APIRequestContext): Promise<boolean> {
  const info = await (await request.get(`${service.origin}/api/auth/oauth-info`)).json();
  return info.google !== undefined;
}

test('a provider sign-in meeting an unverified sign-up discards its password and sessions', async ({ playwright }) => {
  const email = uniqueEmail('squatted');
  const squatter = await playwright.request.newContext();
  const signup = await squatter.post(`${service.origin}/api/auth/signup`, { data: { email, password: PASSWORD, returnTo: '/' } });
  expect(signup.status()).toBe(200);
  // A session the squatter may have come by on the unverified account.
  const token = crypto.randomBytes(32).toString('hex');
  const hash = crypto.createHash('sha256').update(token).digest('hex');
  const userId = sql(`SELECT id FROM users WHERE email = '${email}'`);
  sql(`INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ('${hash}', '${userId}', '2026-01-01T00:00:00Z', '2099-01-01T00:00:00Z')`);
  const squatterSession = await playwright.request.newContext({ extraHTTPHeaders: { Cookie: `vanoku_session=${token}` } });
  expect((await squatterSession.get(`${service.origin}/api/auth/oauth-info`)).status()).toBe(200);

  // The owner of the address signs in with the provider.
  provider.nextUser = { sub: `owner-${email}`, email, name: 'Rightful Owner' };
  const owner = await playwright.request.newContext();
  const { url } = await follow(owner, `${service.origin}/auth/google`);
  expect(new URL(url).searchParams.get('fromOAuth')).toBe('1');
  expect(await googleLinked(owner)).toBe(true);

  // Nothing the squatter set up still opens the account.
  expect((await squatterSession.get(`${service.origin}/api/auth/oauth-info`)).status()).toBe(401);
  const login = await squatter.post(`${service.origin}/api/auth/login`, { data: { email, password: PASSWORD, returnTo: '/' } });
  expect(login.status()).toBe(400);
  expect(sql(`SELECT COUNT(*) FROM users WHERE email = '${email}' AND password_hash IS NULL`)).toBe('1');
  for (const c of [squatter, squatterSession, owner]) await c.dispose();
});

test('a verified account keeps its password when its owner signs in with the provider', async ({ playwright }) => {
  const owner = await playwright.request.newContext();
  const email = await createVerifiedAccount(owner, uniqueEmail('verified'), undefined, service);
  provider.nextUser = { sub: `verified-${email}`, email, name: 'Verified Owner' };
  const browser = await playwright.request.newContext();
  await follow(browser, `${service.origin}/auth/google`);
  expect(await googleLinked(browser)).toBe(true);
  expect((await owner.get(`${service.origin}/api/auth/oauth-info`)).status()).toBe(200);
  const login = await browser.post(`${service.origin}/api/auth/login`, { data: { email, password: PASSWORD, returnTo: '/' } });
  expect(login.status()).toBe(200);
  for (const c of [owner, browser]) await c.dispose();
});

test('a forwarded link address links nothing; the session that asked links', async ({ playwright }) => {
  const attacker = await playwright.request.newContext();
  await createVerifiedAccount(attacker, uniqueEmail('attacker'), undefined, service);
  const victim = await playwright.request.newContext();
  await createVerifiedAccount(victim, uniqueEmail('victim'), undefined, service);
  provider.nextUser = { sub: 'victim-google', email: 'victim.google@example.com', name: 'Victim' };

  // In a browser: the victim opens the attacker's address.
  const asked = await (await attacker.post(`${service.origin}/api/auth/google/link`, { data: { returnTo: '/' } })).json();
  const forwarded = await follow(victim, asked.url);
  expect(forwarded.res.status()).toBe(403);
  expect(await forwarded.res.text()).toContain('started from another session');
  expect(await googleLinked(attacker)).toBe(false);
  expect(await googleLinked(victim)).toBe(false);

  // From the program: the victim's browser completes the provider's part, but only the attacker's
  // program session could collect the link, and the victim's program cannot.
  const native = await (await attacker.post(`${service.origin}/api/auth/google/link`, { data: { returnTo: '/', native: true } })).json();
  const systemBrowser = await playwright.request.newContext();
  const handOff = await follow(systemBrowser, native.url);
  const token = new URL(handOff.url).searchParams.get('token');
  expect(token).toBeTruthy();
  const stolen = await victim.post(`${service.origin}/api/auth/exchange-token`, { data: { token } });
  expect(stolen.status()).toBe(403);
  expect(await googleLinked(attacker)).toBe(false);
  expect(await googleLinked(victim)).toBe(false);

  // The user who asked, in their own session, links in the browser and from the program.
  const own = await (await victim.post(`${service.origin}/api/auth/google/link`, { data: { returnTo: '/' } })).json();
  const done = await follow(victim, own.url);
  expect(new URL(done.url).searchParams.get('fromOAuth')).toBe('1');
  expect(await googleLinked(victim)).toBe(true);

  provider.nextUser = { sub: 'attacker-google', email: 'attacker.google@example.com', name: 'Attacker' };
  const program = await (await attacker.post(`${service.origin}/api/auth/google/link`, { data: { returnTo: '/x', native: true } })).json();
  const programBrowser = await playwright.request.newContext();
  const back = await follow(programBrowser, program.url);
  const programToken = new URL(back.url).searchParams.get('token');
  const collected = await attacker.post(`${service.origin}/api/auth/exchange-token`, { data: { token: programToken } });
  expect(await collected.json()).toEqual({ success: true, returnTo: '/x' });
  expect(await googleLinked(attacker)).toBe(true);
  for (const c of [attacker, victim, systemBrowser, programBrowser]) await c.dispose();
});
