import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// A user's own mail settings in the browser against the real service: signatures (checked, listed, a
// default chosen and cleared) and text templates, as the compose page then offers them.

async function typeContent(page: Page, text: string) {
  const editor = page.getByRole('dialog').getByRole('textbox', { name: 'Content' });
  await editor.click();
  await page.keyboard.type(text);
}

test('signatures and text templates made in the mail settings are what compose offers', async ({ page }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'mail-settings');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);

  await page.goto('/settings/tools/mail');
  await expect(page).toHaveTitle('Mail Settings | Vanoku');
  await expect(page.getByText('Create and manage your mail signatures. Configure defaults in the section below.')).toBeVisible();
  await page.getByRole('button', { name: 'Add Signature' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Name is required')).toBeVisible();
  await expect(page.getByText('Content is required')).toBeVisible();
  await page.getByRole('dialog').getByLabel('Name').fill('Site signature');
  await typeContent(page, 'Olive Owner, Site Manager');
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Signature created')).toBeVisible();
  await page.getByRole('button', { name: 'Add Signature' }).click();
  await page.getByRole('dialog').getByLabel('Name').fill('Short');
  await typeContent(page, 'O. Owner');
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('signature')).toHaveCount(2);

  const newMail = page.getByLabel('Default for New Mail');
  await expect(newMail).toHaveValue('');
  await newMail.selectOption({ label: 'Site signature' });
  await expect(page.getByText('Default New signature updated')).toBeVisible();
  await page.getByLabel('Default for Replies').selectOption({ label: 'Short' });
  await expect(page.getByText('Default Reply signature updated')).toBeVisible();
  await page.reload();
  // Each default is kept, and choosing one context's default left the others alone.
  await expect(page.getByLabel('Default for New Mail').locator('option:checked')).toHaveText('Site signature');
  await expect(page.getByLabel('Default for Replies').locator('option:checked')).toHaveText('Short');
  await expect(page.getByLabel('Default for Forwards').locator('option:checked')).toHaveText('N/A');

  await page.getByRole('tab', { name: 'Text Templates' }).click();
  await page.getByRole('button', { name: 'Add Text Template' }).click();
  await page.getByRole('dialog').getByLabel('Name').fill('Access request');
  await typeContent(page, 'Please arrange site access for the survey crew.');
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Text template created')).toBeVisible();
  await expect(page.getByTestId('text-template')).toContainText('Please arrange site access for the survey crew.');

  // A new mail opens with the default signature; the template is offered and inserted.
  await page.goto(`/${org}/${project}/mail/create`);
  const message = page.getByRole('textbox', { name: 'Message' });
  await expect(message).toContainText('Olive Owner, Site Manager');
  await expect(message).not.toContainText('O. Owner');
  await page.getByLabel('Text templates').selectOption({ label: 'Access request (User)' });
  await expect(page.getByText('Inserted template: Access request')).toBeVisible();
  await expect(message).toContainText('Please arrange site access for the survey crew.');

  // Without a default for new mail, a new mail opens without a signature.
  await page.goto('/settings/tools/mail');
  await page.getByLabel('Default for New Mail').selectOption({ label: 'N/A' });
  await expect(page.getByText('Default New signature cleared')).toBeVisible();
  await page.goto(`/${org}/${project}/mail/create`);
  await page.getByRole('textbox', { name: 'Message' }).click();
  await page.keyboard.type('Hello');
  await expect(page.getByRole('textbox', { name: 'Message' })).toHaveText('Hello');
});

test('the notification setting says whether attachments ride along, and is kept', async ({ page }) => {
  await namedUser(page.request, 'Nia', 'Notified', 'mail-notify');
  await page.goto('/settings/tools/mail');
  await page.getByRole('tab', { name: 'Notifications' }).click();
  await expect(page.getByText('Configure how attachments are delivered in your mail email notifications.')).toBeVisible();
  const include = page.getByRole('switch', { name: 'Include attachments in notifications' });
  await expect(include).not.toBeChecked();
  await include.click();
  await expect(page.getByText('Attachments will be included in notifications')).toBeVisible();
  await page.reload();
  await page.getByRole('tab', { name: 'Notifications' }).click();
  await expect(include).toBeChecked();
  expect((await (await page.request.get('/api/settings/tools/mail/notification-settings')).json()).includeAttachments).toBe(true);
  await include.click();
  await expect(page.getByText('Attachments will not be included in notifications')).toBeVisible();
  await expect(include).not.toBeChecked();
  expect((await (await page.request.get('/api/settings/tools/mail/notification-settings')).json()).includeAttachments).toBe(false);
});
