import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// The organisation's and the project's mail settings in the browser against the real service: the
// organisation's mail prefix, a mail type with its number prefix and a required custom field, and a
// status the project switches off; the compose page then numbers, asks and offers accordingly.

async function addEntry(page: Page, tab: string, button: string, fill: Record<string, string>, style?: string) {
  await page.getByRole('tab', { name: tab }).click();
  await page.getByRole('button', { name: button }).click();
  const dialog = page.getByRole('dialog');
  for (const [label, value] of Object.entries(fill)) await dialog.getByLabel(label, { exact: true }).fill(value);
  if (style) await dialog.getByLabel('Badge Style').selectOption({ label: style });
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(dialog).toBeHidden();
}

test('a type made in the organisation settings numbers and asks its field; a status switched off in the project is not offered', async ({ page }) => {
  await namedUser(page.request, 'Ada', 'Admin', 'mail-catalogue');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);

  await page.goto(`/${org}/tools/mail`);
  await expect(page).toHaveTitle('Mail Settings | Vanoku');
  await expect(page.getByText('Set a prefix for all mail items in this organisation (maximum 8 characters).')).toBeVisible();
  const prefix = page.getByLabel('Mail Prefix', { exact: true });
  await prefix.pressSequentially('hq-2');
  await expect(prefix).toHaveValue('HQ2');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('Organisation mail prefix updated successfully')).toBeVisible();

  // A type needs its name and prefix; the prefix is kept in upper case.
  await page.getByRole('tab', { name: 'Mail Types' }).click();
  await page.getByRole('button', { name: 'Add Mail Type' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByRole('dialog').getByText('Name is required')).toBeVisible();
  await expect(page.getByRole('dialog').getByText('Prefix is required')).toBeVisible();
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
  await addEntry(page, 'Mail Types', 'Add Mail Type', { Name: 'Variation', Prefix: 'var', Description: 'Priced change' });
  await expect(page.getByRole('row', { name: 'Variation' })).toContainText('VAR');

  await page.getByRole('button', { name: 'Custom fields of Variation' }).click();
  const fields = page.getByRole('dialog');
  await fields.getByRole('button', { name: 'Add Field' }).click();
  await expect(fields.getByText('Field name is required')).toBeVisible();
  await fields.getByLabel('Field Name').fill('Amount');
  await fields.getByLabel('Field Type').selectOption({ label: 'Currency' });
  await fields.getByLabel('Required').last().check();
  await fields.getByRole('button', { name: 'Add Field' }).click();
  await expect(page.getByText('Custom field created')).toBeVisible();
  await expect(fields.getByRole('listitem', { name: 'Amount' })).toContainText('Currency');
  await fields.getByRole('button', { name: 'Done' }).click();
  await expect(page.getByRole('button', { name: 'Custom fields of Variation' })).toHaveText('1 field');

  await addEntry(page, 'Mail Statuses', 'Add Mail Status', { Name: 'Priced' }, 'Success');
  await addEntry(page, 'Mail Statuses', 'Add Mail Status', { Name: 'On Hold' }, 'Warning');
  await expect(page.getByRole('row', { name: 'Priced' }).locator('[data-variant="success"]')).toHaveText('Priced');

  // The project lists the organisation's statuses with their switches; one is switched off.
  await page.goto(`/${org}/${project}/tools/mail`);
  await page.getByRole('tab', { name: 'Mail Statuses' }).click();
  const onHold = page.getByRole('switch', { name: 'Activate On Hold' });
  await expect(onHold).toBeChecked();
  await onHold.click();
  await expect(page.getByText('Mail status deactivated for this project')).toBeVisible();
  await page.reload();
  await page.getByRole('tab', { name: 'Mail Statuses' }).click();
  await expect(page.getByRole('switch', { name: 'Activate On Hold' })).not.toBeChecked();
  await expect(page.getByRole('switch', { name: 'Activate Priced' })).toBeChecked();

  // Compose offers the type and its field, and only the status still on.
  await page.goto(`/${org}/${project}/mail/create`);
  await page.getByLabel('Mail Type').selectOption({ label: 'Variation' });
  const status = page.getByRole('combobox', { name: 'Status', exact: true });
  await expect(status.locator('option', { hasText: 'Priced' })).toHaveCount(1);
  await expect(status.locator('option')).toHaveText(['Select status...', 'Priced']);
  const to = page.getByRole('combobox', { name: 'To recipients' });
  await to.fill(`qs-${Date.now()}@outside.example`);
  await to.press('Enter');
  await page.getByLabel('Subject').fill('Extra footing at grid C');
  await status.selectOption({ label: 'Priced' });
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Amount is required')).toBeVisible();
  await page.getByLabel('Amount *').fill('1250.50');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Mail sent successfully')).toBeVisible();
  await expect(page.getByTestId('mail-number')).toHaveText('HQ2-VAR-0001');
  const info = page.getByText('Additional Information').locator('..');
  await expect(info).toContainText('Amount');
  await expect(info).toContainText('1250.50');
});
