import { expect, test } from '@playwright/test';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from './auth-accounts';

const refusals = [
  { email: 'not-an-address', password: PASSWORD, field: 'email', message: 'Invalid email address' },
  { email: 'a@example.com', password: 'Sh0rt!', field: 'password', message: 'Password must be at least 8 characters' },
  { email: 'a@example.com', password: 'lowercaseonly', field: 'password', message: 'Password must contain at least one uppercase letter' },
  { email: 'a@example.com', password: 'UPPERCASE1!', field: 'password', message: 'Password must contain at least one lowercase letter' },
  { email: 'a@example.com', password: 'NoDigits-here', field: 'password', message: 'Password must contain at least one number' },
  { email: 'a@example.com', password: 'NoSpecial123', field: 'password', message: 'Password must contain at least one special character' },
];

test('the form refuses each broken rule before anything is sent', async ({ page }) => {
  const sent: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/auth/')) sent.push(r.url());
  });
  await page.goto('/auth');
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
  for (const r of refusals) {
    await page.getByLabel('Email').fill(r.email);
    await page.getByLabel('Password', { exact: true }).fill(r.password);
    await page.getByRole('button', { name: 'Log in' }).click();
    const field = r.field === 'email' ? page.getByLabel('Email') : page.getByLabel('Password', { exact: true });
    await expect(field).toHaveAttribute('aria-invalid', 'true');
    await expect(page.locator(`#${r.field}-error`)).toHaveText(r.message);
  }
  expect(sent).toEqual([]);
});

test('replies put their messages under the fields; a good login signs in with the address in lower case', async ({ page, request }) => {
  // Two fields refused by the service: an address longer than any mailbox, a password beyond the service's limit.
  await page.goto('/auth?mode=signup');
  await page.getByLabel('Email').fill(`${'a'.repeat(250)}@example.com`);
  await page.getByLabel('Password', { exact: true }).fill(`Aa1!${'x'.repeat(130)}`);
  await page.getByRole('button', { name: 'Sign up' }).click();
  await expect(page.locator('#email-error')).toHaveText('Invalid email address');
  await expect(page.locator('#password-error')).toHaveText('Password must be at most 128 characters');

  // A plain error goes under the address.
  const email = await createVerifiedAccount(request, uniqueEmail('login'));
  await page.getByRole('button', { name: 'Log in' }).click(); // back to login mode
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill('Wrong-pass1');
  await page.getByRole('button', { name: 'Log in' }).click();
  await expect(page.locator('#email-error')).toHaveText('Invalid email or password');
  await expect(page.locator('#password-error')).toHaveCount(0);

  // Capitals are sent in lower case; a second click while sending is ignored; the zone is posted.
  await page.getByLabel('Email').fill(email.toUpperCase());
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  const logins: unknown[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/auth/login')) logins.push(r.postDataJSON());
  });
  const timezone = page.waitForRequest('**/api/settings/timezone');
  await page.getByRole('button', { name: 'Log in' }).dblclick();
  expect((await timezone).postDataJSON().timezone).toBeTruthy();
  await expect(page).not.toHaveURL(/\/auth/);
  expect(logins).toEqual([{ email, password: PASSWORD, returnTo: '/' }]);
  expect((await page.request.get('/api/auth/oauth-info')).status()).toBe(200);
});

test('signing in reads the signed-in state once on the way to where it lands', async ({ page, request }) => {
  const email = await createVerifiedAccount(request, uniqueEmail('once'));
  await page.goto('/auth');
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
  const layoutCalls: string[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/layout') layoutCalls.push(r.url());
  });
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Log in' }).click();
  // A new account belongs to no organisation yet: it lands on onboarding, directly.
  await expect(page).toHaveURL(/\/onboarding$/);
  await page.waitForLoadState('networkidle');
  expect(layoutCalls).toHaveLength(1);
});
