import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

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

test('on the project page organisation templates are read-only and choosing "None" clears a user\'s template', async ({ page }) => {
  await namedUser(page.request, 'Pia', 'Project');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const organisationWide = await page.request.post('/api/permissions/template/project', {
    data: { name: 'Company Standard', organisationId: org, scope: 'project', permissions: [{ id: 'p_can_view_documents', value: true }] },
  });
  expect(organisationWide.ok()).toBe(true);

  await page.goto(`/${org}/${project}/permissions`);
  await expect(page.getByRole('heading', { name: 'Project Permissions' })).toBeVisible();
  const standard = page.locator('[data-template-name="Company Standard"]');
  await expect(standard).toContainText('Organisation-level template (read-only)');
  await expect(standard.getByRole('button', { name: 'Rename' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: /Create a new project permission template/ })).toBeVisible();

  const bodies: unknown[] = [];
  page.on('request', (r) => {
    if (r.method() === 'PUT' && r.url().endsWith('/api/permissions/project/user-template')) bodies.push(r.postDataJSON());
  });
  const choice = page.getByRole('combobox', { name: /Template of Pia Project/ });
  await expect(choice).toHaveValue(/.+/);
  await choice.selectOption({ label: 'None' });
  await expect(page.getByText('User template updated successfully')).toBeVisible();
  expect(bodies).toHaveLength(1);
  expect(bodies[0]).toMatchObject({ templateId: null, projectId: project });
});
