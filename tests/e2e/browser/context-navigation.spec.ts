import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

async function sidebarLabels(page: Page): Promise<string[]> {
  const nav = page.getByRole('complementary', { name: 'Navigation' }).locator('nav');
  await expect(nav.getByText('Project Dashboard')).toBeVisible();
  return (await nav.locator('summary, a').allInnerTexts()).map((t) => t.trim());
}

test('in a partner organisation\'s view of a project the host-only entries are gone; an empty map shows no modules', async ({ page, playwright, baseURL }) => {
  const host = await playwright.request.newContext({ baseURL });
  await namedUser(host, 'Hope', 'Host');
  const hostOrg = await createOrganisation(host, uniqueName('Host Co'));
  const projectName = uniqueName('Hospital');
  const project = await createProject(host, hostOrg, projectName);
  const electrical = await createProjectTemplate(host, project, 'Electrician', ['can_view_documents', 'can_view_contracts', 'can_view_mail']);
  const nothing = await createProjectTemplate(host, project, 'Nothing Yet', []);

  // The host sees everything, administration included.
  const hostPage = await (await page.context().browser()!.newContext({ baseURL, storageState: await host.storageState() })).newPage();
  await hostPage.goto(`/${hostOrg}/${project}/dashboard`);
  expect(await sidebarLabels(hostPage)).toEqual(expect.arrayContaining(['Procurement', 'Reports', 'Settings', 'Tools', 'Permissions']));

  const partnerEmail = await namedUser(page.request, 'Pat', 'Partner');
  const partnerOrg = await createOrganisation(page.request, uniqueName('Partner Electrical'));
  joinAsPartner(project, partnerOrg, partnerEmail, electrical);

  await page.goto(`/${partnerOrg}/${project}/dashboard`);
  await expect(page.getByRole('heading', { name: projectName })).toBeVisible();
  const labels = await sidebarLabels(page);
  expect(labels).toEqual(expect.arrayContaining(['Documents', 'Contracts', 'Mail']));
  for (const hidden of ['Procurement', 'Reports', 'Settings', 'Tools', 'Permissions', 'Inspections']) expect(labels).not.toContain(hidden);
  // The switcher lists the project under the partner organisation.
  await page.getByTestId('context-switcher').click();
  await expect(page.getByRole('listbox').getByRole('button', { name: projectName })).toBeVisible();
  await page.keyboard.press('Escape');

  // The same person with a template holding nothing: no modules at all.
  const change = await host.put('/api/permissions/project/user-template', {
    data: { projectId: project, userId: (await (await page.request.get('/api/layout')).json()).id, templateId: nothing },
  });
  expect(change.ok()).toBe(true);
  await page.goto(`/${partnerOrg}/${project}/dashboard`);
  expect(await sidebarLabels(page)).toEqual(['Project Dashboard', 'My Items']);
  await hostPage.context().close();
  await host.dispose();
});

test('search waits for the typing to stop and keeps the five latest texts', async ({ page }) => {
  const email = await namedUser(page.request, 'Sam', 'Searcher', 'finder');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const dashboard = `/${org}/${project}/dashboard`;
  await page.goto(dashboard);
  await expect(page.getByTestId('context-switcher')).not.toHaveText('Get Started');

  const calls: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/search')) calls.push(r.url());
  });
  await page.keyboard.press('Control+k');
  const box = page.getByPlaceholder('Search across all features...');
  await box.pressSequentially('f', { delay: 20 });
  await page.waitForTimeout(500);
  expect(calls).toEqual([]);
  await box.pressSequentially('in', { delay: 40 });
  await expect(page.getByRole('dialog').getByRole('button', { name: /Sam Searcher/ })).toBeVisible();
  await page.waitForTimeout(400);
  expect(calls).toHaveLength(1);
  expect(calls[0]).toContain('q=fin');
  expect(calls[0]).toContain(`projectId=${project}`);
  await page.keyboard.press('Escape');

  // Six distinct texts, each chosen from its results: the oldest drops out of the recent list.
  const texts = ['fin', 'find', 'finder', 'searcher', 'sam s', email.slice(0, 12)];
  for (const text of texts) {
    await page.goto(dashboard);
    await expect(page.getByTestId('context-switcher')).not.toHaveText('Get Started');
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search across all features...').fill(text);
    await page.getByRole('dialog').getByRole('button', { name: /Sam Searcher/ }).click();
    await expect(page).toHaveURL(new RegExp(`/${org}/${project}/directory/people\\?userId=`));
  }
  await page.goto(dashboard);
  await expect(page.getByTestId('context-switcher')).not.toHaveText('Get Started');
  await page.keyboard.press('Control+k');
  await expect(page.getByText('Recent Searches')).toBeVisible();
  await expect(page.getByTestId('recent-searches').getByRole('button')).toHaveText([...texts].reverse().slice(0, 5));
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('sidebar-search-recent') ?? '[]'));
  expect(stored).not.toContain('fin');
});

test('badge counts that fail to load show no badges and no error', async ({ page }) => {
  await namedUser(page.request);
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  await page.route('**/badge-counts', (route) => route.fulfill({ status: 500, body: 'broken' }));
  await page.goto(`/${org}/${project}/dashboard`);
  await expect(page.getByText('Project Dashboard')).toBeVisible();
  await expect(page.getByTestId('nav-badge')).toHaveCount(0);
  await expect(page.getByRole('alert')).toHaveCount(0);
});

test("another organisation's pages, and made-up ones, show the not-found page", async ({ page, playwright, baseURL }) => {
  const other = await playwright.request.newContext({ baseURL });
  await namedUser(other, 'Otto', 'Other');
  const otherOrg = await createOrganisation(other);
  const otherProject = await createProject(other, otherOrg);
  await other.dispose();

  await namedUser(page.request);
  for (const path of [`/${otherOrg}`, `/${otherOrg}/dashboard`, `/${otherOrg}/${otherProject}/dashboard`, '/no-such-organisation/dashboard', `/${otherOrg}/no-such-project/dashboard`]) {
    await page.goto(path);
    await expect(page.getByTestId('error-status'), path).toHaveText('404');
  }
});
