import { expect, test } from '@playwright/test';
import type { OidcProvider } from '../support/oidc-provider';
import { codeIn, databasePath, mailsTo, nextMailTo } from '../support/outbox';
import type { RunningService } from '../support/service';
import { createVerifiedAccount, startServiceWithGoogle, uniqueEmail } from './auth-accounts';

let provider: OidcProvider;
let service: RunningService;
let stop: () => Promise<void>;

test.beforeAll(async () => {
  ({ provider, service, stop } = await startServiceWithGoogle());
});

test.afterAll(async () => {
  await stop?.();
});

test('account security: password changed with a mailed code, Google linked and unlinked', async ({ page }) => {
  const email = await createVerifiedAccount(page.request, uniqueEmail('security'), undefined, service);
  const db = databasePath(service.dataDir);
  await page.goto(`${service.origin}/settings/account/security`);
  await expect(page.getByText('Not available')).toBeVisible();
  const google = page.locator('[data-provider="google"]');
  await expect(google).toContainText('Link your Google account to enable sign in with Google.');

  await page.getByRole('button', { name: 'Change password' }).click();
  const dialog = page.getByRole('dialog', { name: 'Change password' });
  await dialog.getByLabel('New password', { exact: true }).fill('Changed-pass9');
  await dialog.getByLabel('Confirm password', { exact: true }).fill('Changed-pass8');
  await dialog.getByRole('button', { name: 'Send Verification Code' }).click();
  await expect(dialog.getByText('Passwords do not match')).toBeVisible();
  await dialog.getByLabel('Confirm password', { exact: true }).fill('Changed-pass9');
  const seen = mailsTo(email, db).length;
  await dialog.getByRole('button', { name: 'Send Verification Code' }).click();
  await expect(page.getByText('OTP sent to your email address')).toBeVisible();
  await expect(dialog.getByText(`Enter the 6-digit code sent to ${email}`)).toBeVisible();
  const code = codeIn(await nextMailTo(email, seen, db));
  await dialog.getByRole('textbox').first().click();
  await page.keyboard.type(code);
  await expect(page.getByText('Password changed successfully')).toBeVisible();
  await expect(dialog).toBeHidden();
  const login = await page.request.post(`${service.origin}/api/auth/login`, { data: { email, password: 'Changed-pass9', returnTo: '/' } });
  expect(login.status()).toBe(200);

  provider.nextUser = { sub: `sub-${email}`, email: 'work.account@example.com', name: 'Work Account' };
  await page.goto(`${service.origin}/settings/account/security`);
  await google.getByRole('button', { name: 'Link Google' }).click();
  await expect(page).toHaveURL(/\/settings\/account\/security/);
  await expect(google).toContainText('Your account is linked to Google.');

  await google.getByRole('button', { name: 'Unlink Google' }).click();
  await expect(page.getByText('Google account unlinked successfully')).toBeVisible();
  await expect(google).toContainText('Link your Google account to enable sign in with Google.');
});

test('an account that signs in only with Google cannot unlink it', async ({ page }) => {
  provider.nextUser = { sub: 'only-google', email: uniqueEmail('only-google'), name: 'Only Google' };
  await page.goto(`${service.origin}/auth`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await expect(page).toHaveURL(`${service.origin}/onboarding`);
  await page.goto(`${service.origin}/settings/account/security`);
  const google = page.locator('[data-provider="google"]');
  await google.getByRole('button', { name: 'Unlink Google' }).click();
  await expect(page.getByText('Set a password or link another account before unlinking Google: it is your only way to sign in.')).toBeVisible();
  await expect(google).toContainText('Your account is linked to Google.');
});
