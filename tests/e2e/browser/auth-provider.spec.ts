import { expect, test } from '@playwright/test';
import type { OidcProvider } from '../support/oidc-provider';
import type { RunningService } from '../support/service';
import { startServiceWithGoogle } from './auth-accounts';

let provider: OidcProvider;
let service: RunningService;
let stop: () => Promise<void>;

test.beforeAll(async () => {
  ({ provider, service, stop } = await startServiceWithGoogle());
});

test.afterAll(async () => {
  await stop?.();
});

test.describe.configure({ mode: 'serial' });

test('a new user signs in with a provider, and the next visit offers "Continue as"', async ({ page }) => {
  provider.nextUser = { sub: 'google-sub-1', email: 'Provider.Person@Example.com', name: 'Provider Person' };
  await page.goto(`${service.origin}/auth`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();

  // PKCE, state and nonce went to the provider; a new account lands on onboarding.
  await expect(page).toHaveURL(`${service.origin}/onboarding`);
  const asked = provider.authorizeRequests.at(-1)!;
  expect(asked.get('code_challenge_method')).toBe('S256');
  expect(asked.get('redirect_uri')).toBe(`${service.origin}/auth/google/callback`);
  const info = await (await page.request.get(`${service.origin}/api/auth/oauth-info`)).json();
  expect(info.google).toEqual({ email: 'provider.person@example.com', name: 'Provider Person' });
  await expect
    .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('oauth_account_previews') ?? '{}').google?.email))
    .toBe('provider.person@example.com');

  await page.request.post(`${service.origin}/api/auth/signout`);
  await page.goto(`${service.origin}/auth`);
  const google = page.locator('[data-provider="google"]');
  await expect(google).toContainText('Continue as Provider Person');
  await expect(google).toContainText('provider.person@example.com');
  await page.goto(`${service.origin}/auth?mode=signup`);
  await expect(page.getByRole('button', { name: 'Continue with Google' })).toBeVisible();

  // Continuing passes the stored address as a hint; the same account signs in again.
  await page.goto(`${service.origin}/auth`);
  await page.locator('[data-provider="google"]').click();
  await expect(page).not.toHaveURL(/\/auth/);
  expect(provider.authorizeRequests.at(-1)!.get('login_hint')).toBe('provider.person@example.com');
});

test('the desktop hand-off: the browser ends on the hand-off page, the program exchanges the one-time token once', async ({ page, playwright }) => {
  provider.nextUser = { sub: 'google-sub-1', email: 'provider.person@example.com', name: 'Provider Person' };
  await page.goto(`${service.origin}/auth/google?returnTo=%2Fdashboard&native=1&platform=desktop`);
  await expect(page).toHaveURL(/\/auth\/native-callback\?token=.+&returnTo=%2Fdashboard&platform=desktop/);
  await expect(page.getByRole('heading', { name: 'Authentication Complete' })).toBeVisible({ timeout: 5000 });
  const appAddress = await page.getByRole('link', { name: 'Open Vanoku App' }).getAttribute('href');
  expect(appAddress).toMatch(/^vanoku:\/\/oauth-callback\?token=[^&]+&returnTo=%2Fdashboard$/);
  await expect(page.getByRole('link', { name: 'Continue in browser' })).toHaveAttribute('href', '/dashboard');

  // The browser itself was not signed in; the program (another cookie jar) is.
  expect((await page.request.get(`${service.origin}/api/auth/oauth-info`)).status()).toBe(401);
  const token = new URL(appAddress!).searchParams.get('token');
  const program = await playwright.request.newContext({ baseURL: service.origin });
  const exchange = await program.post('/api/auth/exchange-token', { data: { token } });
  expect(await exchange.json()).toEqual({ success: true, returnTo: '/dashboard' });
  expect((await program.get('/api/auth/oauth-info')).status()).toBe(200);
  const again = await (await playwright.request.newContext({ baseURL: service.origin })).post('/api/auth/exchange-token', { data: { token } });
  expect(again.status()).toBe(401);
  await program.dispose();
});

test('a stored Microsoft preview shows only in login mode; forgetting it removes it', async ({ page }) => {
  await page.goto(`${service.origin}/auth`);
  await page.evaluate(() =>
    localStorage.setItem(
      'oauth_account_previews',
      JSON.stringify({ microsoft: { provider: 'microsoft', email: 'ms@example.com', name: '', lastUsed: Date.now() } }),
    ),
  );
  await page.reload();
  const microsoft = page.locator('[data-provider="microsoft"]');
  await expect(microsoft).toContainText('Continue as User');
  await expect(microsoft).toContainText('ms@example.com');
  await page.getByRole('button', { name: 'Sign up' }).click();
  await expect(page.getByRole('button', { name: 'Continue with Microsoft' })).toBeVisible();
  await page.getByRole('button', { name: 'Log in' }).last().click();

  // Forgetting starts an ordinary sign-in, which this service cannot offer for Microsoft.
  await page.getByRole('button', { name: 'Use another Microsoft account' }).click();
  await expect(page.getByText('Sign-in with Microsoft is not configured on this server.')).toBeVisible();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('oauth_account_previews') ?? '{}'));
  expect(stored).toEqual({});
});

test('hand-off page cleans returnTo; an unconfigured provider says so', async ({ page }) => {
  for (const bad of ['//evil.example/x', '/javascript:alert(1)', 'https://evil.example']) {
    await page.goto(`${service.origin}/auth/native-callback?token=t&platform=desktop&returnTo=${encodeURIComponent(bad)}`);
    await expect(page.getByRole('link', { name: 'Open Vanoku App' })).toHaveAttribute('href', 'vanoku://oauth-callback?token=t&returnTo=%2F', { timeout: 5000 });
  }
  const apple = await page.goto(`${service.origin}/auth/apple`);
  expect(apple?.status()).toBe(503);
  await expect(page.getByText('Sign-in with Apple is not configured on this server.')).toBeVisible();
});

test('accounting hand-off page: the mobile app address and "Continue in browser" carry the result', async ({ page }) => {
  const cases = [
    {
      query: 'success=true&provider=xero&returnTo=%2F1%2F2%2Fcommercial',
      app: 'com.vanoku.app://accounting-callback?success=true&provider=xero&returnTo=%2F1%2F2%2Fcommercial',
      browser: '/1/2/commercial?accountingConnected=xero',
      heading: 'Connection Successful',
      text: 'Your accounting software has been connected. Tap below to return to the app.',
    },
    {
      query: 'success=false&error=access%20denied&returnTo=%2F%2Fevil.example',
      app: 'com.vanoku.app://accounting-callback?success=false&error=access%20denied&returnTo=%2F',
      browser: '/?accountingError=access+denied',
      heading: 'Connection Failed',
      text: 'Connection failed: access denied. Tap below to return to the app.',
    },
  ];
  for (const c of cases) {
    await page.goto(`/auth/accounting-native-callback?${c.query}`);
    await expect(page.getByRole('heading', { name: c.heading })).toBeVisible({ timeout: 5000 });
    await expect(page.getByText(c.text)).toBeVisible();
    await expect(page.getByRole('link', { name: 'Open Vanoku App' })).toHaveAttribute('href', c.app);
    await expect(page.getByRole('link', { name: 'Continue in browser' })).toHaveAttribute('href', c.browser);
  }
});
