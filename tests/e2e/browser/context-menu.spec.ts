import { expect, test } from '@playwright/test';
import { mailsTo } from '../support/outbox';
import { createOrganisation, namedUser, uniqueName } from './context-helpers';

test('the user menu switches the active organisation with a full page load', async ({ page }) => {
  await namedUser(page.request, 'Ari', 'Active');
  const first = uniqueName('First Org');
  const second = uniqueName('Second Org');
  await createOrganisation(page.request, first);
  await createOrganisation(page.request, second);
  await page.goto('/dashboard');

  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Active Organisation' }).hover();
  await expect(page.getByRole('menuitem', { name: `${first} Active` })).toBeVisible();
  await page.evaluate(() => ((window as unknown as { before: boolean }).before = true));
  await page.getByRole('menuitem', { name: second }).click();
  await expect(page).toHaveURL(/\/dashboard$/);
  // The page is replaced: until the new document answers, asking the page may meet the old one or none
  // ("Execution context was destroyed"), which only means the load is still under way.
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { before?: boolean }).before).catch(() => 'still loading'))
    .toBeUndefined();

  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Active Organisation' }).hover();
  await expect(page.getByRole('menuitem', { name: `${second} Active` })).toBeVisible();
});

test('a support request is sent only when all three fields are filled, and reaches the support mailbox', async ({ page }) => {
  const email = await namedUser(page.request, 'Sue', 'Support');
  await page.goto('/dashboard');
  const before = mailsTo('support@vanoku.local').length;

  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Help' }).hover();
  await page.getByRole('menuitem', { name: 'Support' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByText("Describe the issue you're experiencing and we'll respond to your email as soon as possible.")).toBeVisible();
  await expect(dialog.getByLabel("Email (we'll respond here)")).toHaveValue(email);
  const submit = dialog.getByRole('button', { name: 'Submit Support Request' });
  await dialog.getByLabel('Subject').fill('Cannot find the register');
  await expect(submit).toBeDisabled();
  await dialog.getByLabel('Message').fill('Where are the drawings kept?');
  await submit.click();
  await expect(page.getByText('Support request sent')).toBeVisible();

  const mails = mailsTo('support@vanoku.local');
  expect(mails.length).toBe(before + 1);
  expect(mails.at(-1)!.subject).toBe('[Support request] Cannot find the register');
  expect(mails.at(-1)!.text).toContain(email);
});
