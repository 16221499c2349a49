import { expect, test } from '@playwright/test';
import { codeIn, mailsTo, nextMailTo } from '../support/outbox';
import { PASSWORD, uniqueEmail } from './auth-accounts';

test('signing up: lower-cased address, mailed code, a resent code voids the first, sixth digit submits once', async ({ page }) => {
  const email = uniqueEmail('signup');
  const typed = email.replace('signup', 'SignUp').replace('example.com', 'Example.COM');

  await page.goto('/auth?mode=signup');
  await expect(page.getByRole('heading', { name: 'Create an account' })).toBeVisible();
  await page.getByLabel('Email').fill(typed);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  const signup = page.waitForRequest('**/api/auth/signup');
  await page.getByRole('button', { name: 'Sign up' }).click();
  expect((await signup).postDataJSON()).toMatchObject({ email, password: PASSWORD });

  await expect(page).toHaveURL(/\/auth\/verify-email\?email=/);
  await expect(page.getByText(`Enter the verification code sent to ${email}`)).toBeVisible();
  const first = codeIn(await nextMailTo(email));

  await page.getByRole('button', { name: 'Resend code' }).click();
  await expect(page.getByText('New verification code sent to your email')).toBeVisible();
  const second = codeIn(await nextMailTo(email, 1));
  expect(mailsTo(email)).toHaveLength(2);

  const verifications: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/auth/verify-email')) verifications.push(r.postDataJSON().token);
  });
  const cells = page.getByRole('group', { name: 'Verification code' }).getByRole('textbox');
  await cells.first().click();
  await page.keyboard.type(first);
  await expect(page.getByText('Invalid verification code')).toBeVisible();
  expect(verifications).toEqual([first]);

  await cells.first().fill(second); // a pasted code spreads over the cells
  // A new account goes on to onboarding, and the notice comes along with the full page load.
  await expect(page).toHaveURL(/\/onboarding$/);
  await expect(page.getByText('Email verified successfully')).toBeVisible();
  expect(verifications).toEqual([first, second]);
  const info = await page.request.get('/api/auth/oauth-info');
  expect(info.status()).toBe(200);
});

test('"Sign out" on the verification page lands on the sign-in page even when the service cannot be reached', async ({ page, request }) => {
  await page.goto('/auth/verify-email');
  await expect(page).toHaveURL(/\/auth$/); // no address to verify

  const email = uniqueEmail('wrong-address');
  expect((await request.post('/api/auth/signup', { data: { email, password: PASSWORD, returnTo: '/' } })).ok()).toBe(true);
  await page.goto(`/auth/verify-email?email=${encodeURIComponent(email)}`);
  await page.route('**/api/auth/signout', (route) => route.abort('internetdisconnected'));
  await page.getByRole('button', { name: 'Sign out' }).click();
  await expect(page).toHaveURL(/\/auth$/);
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
});
