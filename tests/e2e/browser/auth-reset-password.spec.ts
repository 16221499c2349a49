import { expect, test } from '@playwright/test';
import { linkIn, mailsTo, nextMailTo } from '../support/outbox';
import { createVerifiedAccount, uniqueEmail } from './auth-accounts';

test('a forgotten password is reset through the mailed link, which works once', async ({ page, request }) => {
  const email = await createVerifiedAccount(request, uniqueEmail('reset'));
  const mailsBefore = mailsTo(email).length;

  await page.goto('/auth');
  await page.getByRole('button', { name: 'Forgot password?' }).click();
  const dialog = page.getByRole('dialog', { name: 'Reset Password' });
  const send = dialog.getByRole('button', { name: 'Reset Password' });
  await expect(send).toBeDisabled();
  await dialog.getByRole('textbox').fill(email.toUpperCase());
  await send.click();
  await expect(dialog.getByText('Check your email for password reset instructions!')).toBeVisible();
  await expect(page.getByText('Password reset email sent successfully')).toBeVisible();
  await expect(dialog).toBeHidden({ timeout: 5000 });

  const link = linkIn(await nextMailTo(email, mailsBefore));
  expect(link).toContain('/auth/reset-password?token=');

  // An address without an account gets the same answer and no mail.
  const stranger = uniqueEmail('nobody');
  const unknown = await request.post('/api/auth/reset-password', { data: { email: stranger } });
  expect(await unknown.json()).toEqual({ success: true });
  expect(mailsTo(stranger)).toEqual([]);

  await page.goto(link);
  await expect(page.getByRole('heading', { name: 'Reset your password' })).toBeVisible();
  await page.getByLabel('New Password', { exact: true }).fill('Fresh-pass22');
  await page.getByLabel('Confirm Password', { exact: true }).fill('Fresh-pass23');
  await page.getByRole('button', { name: 'Reset Password' }).click();
  await expect(page.locator('#confirm-password-error')).toHaveText("Passwords don't match");
  await page.getByLabel('Confirm Password', { exact: true }).fill('Fresh-pass22');
  await page.getByRole('button', { name: 'Reset Password' }).click();
  // Signed in with the new password, the page leaves the reset form.
  await expect(page).not.toHaveURL(/\/auth/);

  const oldLogin = await request.post('/api/auth/login', { data: { email, password: 'Sturdy-pass1', returnTo: '/' } });
  expect(oldLogin.status()).toBe(400);
  const newLogin = await request.post('/api/auth/login', { data: { email, password: 'Fresh-pass22', returnTo: '/' } });
  expect(newLogin.status()).toBe(200);

  // The link is used up.
  await page.goto(link);
  await page.getByLabel('New Password', { exact: true }).fill('Other-pass33');
  await page.getByLabel('Confirm Password', { exact: true }).fill('Other-pass33');
  await page.getByRole('button', { name: 'Reset Password' }).click();
  await expect(page.locator('#new-password-error')).toHaveText('This reset link is invalid or has already been used.');
});
