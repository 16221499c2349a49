import { expect, test } from '@playwright/test';
import { createOrganisation, namedUser, uniqueName } from './context-helpers';

test('template cards: the owner template is closed to changes; a new template shows its share of permissions', async ({ page }) => {
  await namedUser(page.request);
  const org = await createOrganisation(page.request, uniqueName('Perm Co'));
  const catalogue = (await (await page.request.get('/api/permissions/organisation')).json()).permissions as unknown[];
  await page.goto(`/${org}/permissions`);
  await expect(page.getByRole('heading', { name: 'Organisation Permissions' })).toBeVisible();

  const owner = page.locator('[data-template-name="Owner"]');
  await expect(owner).toContainText('Full access over every module');
  await expect(owner.getByRole('button', { name: 'Rename' })).toHaveCount(0);
  await owner.click();
  await expect(page.getByRole('dialog')).toHaveCount(0);

  // A preset, then three permissions of it only.
  await page.getByRole('button', { name: /Add new template/ }).click();
  await expect(page.getByText('Choose a preset to get started, or create a custom template from scratch.')).toBeVisible();
  await page.getByRole('button', { name: /Custom Template/ }).click();
  await page.getByLabel('Name', { exact: true }).fill('Reader');
  for (const label of ['View directory', 'View documents', 'View mail']) await page.getByLabel(label, { exact: true }).check();
  await page.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Organisation template created successfully')).toBeVisible();
  const reader = page.locator('[data-template-name="Reader"]');
  await expect(reader).toContainText(`${Math.round((3 / catalogue.length) * 100)}% of permissions enabled`);

  // Renaming names exactly that template.
  const patches: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PATCH') patches.push(r.url());
  });
  await reader.getByRole('button', { name: 'Rename' }).click();
  await page.getByLabel('Template Name').fill('Reader Plus');
  await page.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Template renamed successfully')).toBeVisible();
  await expect(page.locator('[data-template-name="Reader Plus"]')).toBeVisible();
  expect(patches).toHaveLength(1);
  expect(patches[0]).toMatch(/\/api\/permissions\/template\/[\w-]+$/);
  expect(patches[0]).not.toContain(await owner.getAttribute('data-template-id'));

  // Giving the owner's name to another template is refused by the service.
  const renameToOwner = await page.request.patch(patches[0].replace(/^https?:\/\/[^/]+/, ''), { data: { name: 'Owner' } });
  expect(renameToOwner.status()).toBe(400);
});
