import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// Saved views on a real register (project meetings): a project view is listed under the project for its
// members and for nobody outside the project.

test('a view saved for the project on the meetings register comes back under the project after a reload', async ({ page, browser }) => {
  await namedUser(page.request, 'Robin', 'Register', 'views');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org, uniqueName('Tower'));

  await page.goto(`/${org}/${project}/meetings`);
  const table = page.getByTestId('data-table');
  await expect(table).toBeVisible();
  await table.getByRole('button', { name: 'Group By' }).click();
  await page.getByRole('menuitemcheckbox', { name: /Status/ }).click();
  await page.keyboard.press('Escape');
  await table.getByRole('button', { name: 'Views' }).click();
  await page.getByRole('menuitem', { name: 'Save current view…' }).click();
  await page.getByLabel('Name').fill('By status');
  await page.getByLabel('Visible to').selectOption({ label: 'Project' });
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('View saved')).toBeVisible();

  await page.reload();
  await table.getByRole('button', { name: 'Views' }).click();
  const menu = page.getByRole('menu');
  await expect(menu.getByRole('group').filter({ hasText: 'Project' })).toContainText('By status');
  await menu.getByRole('menuitem', { name: 'By status' }).click();
  await expect(table.getByRole('button', { name: 'By status' })).toBeVisible();

  const listed = await page.request.get(`/api/data-table-presets?tableKey=meetings&organisationId=${org}&projectId=${project}`);
  expect((await listed.json()).presets).toMatchObject([{ name: 'By status', scope: 'project', projectId: project, config: { grouping: ['status'] } }]);

  // Someone outside the project is listed nothing for it.
  const other = await browser.newContext({ baseURL: new URL(page.url()).origin });
  try {
    await namedUser(other.request, 'Olly', 'Outside', 'views');
    const theirs = await other.request.get(`/api/data-table-presets?tableKey=meetings&organisationId=${org}&projectId=${project}`);
    expect((await theirs.json()).presets).toEqual([]);
  } finally {
    await other.close();
  }
});
