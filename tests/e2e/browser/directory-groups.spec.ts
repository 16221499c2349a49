import { expect, test, type APIRequestContext, type Browser, type BrowserContext } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// The project's distribution groups page: a group made, renamed, filled, thinned and deleted by the
// owner, offered in the meeting attendee picker, and only read by a person who may not add people.

interface Project {
  org: string;
  project: string;
  /** The partners' own browser contexts and organisations (through which they address the project), by name. */
  partners: Map<string, { context: BrowserContext; org: string }>;
  close(): Promise<void>;
}

/** The owner, Olive Owner, with a project and partners joined with the given codes. */
async function projectWith(request: APIRequestContext, browser: Browser, names: [string, string][], codes: string[]): Promise<Project> {
  await namedUser(request, 'Olive', 'Owner', 'dgrp');
  const org = await createOrganisation(request);
  const project = await createProject(request, org, uniqueName('Depot'));
  const template = await createProjectTemplate(request, project, 'Partner', codes);
  const partners = new Map<string, { context: BrowserContext; org: string }>();
  for (const [first, last] of names) {
    const context = await browser.newContext();
    const email = await namedUser(context.request, first, last, 'dgrp');
    const partnerOrg = await createOrganisation(context.request);
    joinAsPartner(project, partnerOrg, email, template);
    partners.set(`${first} ${last}`, { context, org: partnerOrg });
  }
  return { org, project, partners, close: async () => { for (const { context } of partners.values()) await context.close(); } };
}

test('the owner creates, renames, fills, thins and deletes a distribution group', async ({ page, browser }) => {
  const p = await projectWith(page.request, browser, [['Pat', 'Partner'], ['Quinn', 'Quarry'], ['Riley', 'Rigger']], ['can_view_directory']);
  const url = `/${p.org}/${p.project}/directory/distribution-groups`;
  await page.goto(url);
  await expect(page.getByRole('heading', { name: 'Distribution Groups', level: 1 })).toBeVisible();
  await expect(page.getByText('Create your first distribution group to organize recipients for mail composition')).toBeVisible();

  // Create: the name is required, and the dialog stays open until it is given.
  await page.getByRole('button', { name: 'Create Distribution Group' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Create Distribution Group' })).toBeVisible();
  await dialog.getByLabel('Name').fill('   ');
  await dialog.getByRole('button', { name: 'Create Group' }).click();
  await expect(dialog.getByText('Group name is required')).toBeVisible();
  await dialog.getByLabel('Name').fill('  Site team  ');
  await dialog.getByLabel('Description (Optional)').fill('  Everyone on site ');
  await dialog.getByRole('button', { name: 'Create Group' }).click();
  await expect(page.getByText('Distribution group created')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  const today = await page.evaluate(() => new Intl.DateTimeFormat('en-AU', { dateStyle: 'medium' }).format(new Date()));
  let card = page.getByRole('article', { name: 'Site team' });
  await expect(card.getByRole('heading', { name: 'Site team' })).toBeVisible();
  await expect(card.getByText('Everyone on site', { exact: true })).toBeVisible();
  await expect(card.getByTestId('member-count')).toHaveText('0 members');
  await expect(card.getByText(`Created ${today}`)).toBeVisible();

  // Edit: a new name, and the emptied description is dropped.
  await card.getByRole('button', { name: 'Edit Site team' }).click();
  await expect(dialog.getByText('Update the group name and description.')).toBeVisible();
  await expect(dialog.getByLabel('Name')).toHaveValue('Site team');
  await dialog.getByLabel('Name').fill('Site crew ');
  await dialog.getByLabel('Description (Optional)').fill('  ');
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  await expect(page.getByText('Distribution group updated')).toBeVisible();
  card = page.getByRole('article', { name: 'Site crew' });
  await expect(card.getByRole('heading', { name: 'Site crew' })).toBeVisible();
  await expect(page.getByText('Everyone on site')).toHaveCount(0);

  // Add two people: nobody chosen is refused, a search without matches says so.
  await card.getByRole('button', { name: 'Add Members' }).click();
  await expect(dialog.getByRole('heading', { name: 'Add Members to "Site crew"' })).toBeVisible();
  await expect(dialog.getByText('Select users from the project directory to add to this group.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Add 0 Members' }).click();
  await expect(dialog.getByText('Please select at least one user')).toBeVisible();
  await dialog.getByPlaceholder('Search users...').fill('nobody by this name');
  await expect(dialog.getByText('No users found.')).toBeVisible();
  await dialog.getByPlaceholder('Search users...').fill('');
  await dialog.getByRole('checkbox', { name: /Olive Owner/ }).check();
  await expect(dialog.getByRole('button', { name: 'Add 1 Member', exact: true })).toBeVisible();
  await dialog.getByRole('checkbox', { name: /Pat Partner/ }).check();
  await dialog.getByRole('button', { name: 'Add 2 Members' }).click();
  await expect(page.getByText('2 members added to the group')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  await expect(card.getByTestId('member-count')).toHaveText('2 members');
  await expect(card.getByTestId('member-avatars').locator('> *')).toHaveText(['OO', 'PP']);
  await expect(card.getByText(/^\+\d+ more$/)).toHaveCount(0);

  // Two more: four members show three avatars and "+1 more"; people already in are not offered again.
  await card.getByRole('button', { name: 'Add Members' }).click();
  await expect(dialog.getByRole('checkbox')).toHaveCount(2);
  await dialog.getByRole('checkbox', { name: /Quinn Quarry/ }).check();
  await dialog.getByRole('checkbox', { name: /Riley Rigger/ }).check();
  await dialog.getByRole('button', { name: 'Add 2 Members' }).click();
  await expect(card.getByTestId('member-count')).toHaveText('4 members');
  await expect(card.getByTestId('member-avatars').locator('> *')).toHaveCount(3);
  await expect(card.getByText('+1 more', { exact: true })).toBeVisible();

  // Remove one.
  await card.getByText('Members', { exact: true }).click();
  await card.getByRole('button', { name: 'Remove Quinn Quarry from Site crew' }).click();
  await expect(page.getByText('1 member removed from the group')).toBeVisible();
  await expect(card.getByTestId('member-count')).toHaveText('3 members');
  await expect(card.getByText(/^\+\d+ more$/)).toHaveCount(0);

  // It is kept: after a reload, and in a meeting's attendee picker.
  await page.reload();
  await expect(card.getByTestId('member-count')).toHaveText('3 members');
  await expect(card.getByTestId('member-avatars').locator('> *')).toHaveText(['OO', 'PP', 'RR']);
  await page.goto(`/${p.org}/${p.project}/meetings/create`);
  await expect(page.getByRole('button', { name: 'Add group Site crew' })).toContainText('3 members');

  // Delete through the confirmation.
  await page.goto(url);
  await card.getByRole('button', { name: 'Delete Site crew' }).click();
  await expect(dialog.getByRole('heading', { name: 'Delete Distribution Group' })).toBeVisible();
  await expect(dialog).toContainText('Are you sure you want to delete "Site crew"? This action cannot be undone.');
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(page.getByText('Distribution group deleted')).toBeVisible();
  await expect(page.getByText('Create your first distribution group to organize recipients for mail composition')).toBeVisible();
  await page.reload();
  await expect(page.getByText('Create your first distribution group to organize recipients for mail composition')).toBeVisible();
  await expect(page.getByRole('article')).toHaveCount(0);
  await p.close();
});

test('a person who may view the directory but not add people sees the groups without changing them', async ({ page, browser }) => {
  const p = await projectWith(page.request, browser, [['Vic', 'Viewer']], ['can_view_directory']);
  const created = await page.request.post('/api/directory/distribution-groups', { data: { name: 'Consultants', projectId: p.project, organisationId: p.org } });
  expect(created.ok(), await created.text()).toBe(true);

  const { context: viewer, org: viewerOrg } = p.partners.get('Vic Viewer')!;
  const view = await viewer.newPage();
  await view.goto(`/${viewerOrg}/${p.project}/directory/distribution-groups`);
  const card = view.getByRole('article', { name: 'Consultants' });
  await expect(card.getByTestId('member-count')).toHaveText('0 members');
  await expect(view.getByRole('heading', { name: 'Distribution Groups', level: 1 })).toBeVisible();
  await expect(view.getByRole('button', { name: 'Create Distribution Group' })).toHaveCount(0);
  await expect(card.getByRole('button')).toHaveCount(0);

  const refused = await viewer.request.post('/api/directory/distribution-groups', { data: { name: 'Mine', projectId: p.project, organisationId: viewerOrg } });
  expect(refused.status()).toBe(403);
  await p.close();
});

test('a person who may add people but not run meetings still finds the project people to add', async ({ page, browser }) => {
  const p = await projectWith(page.request, browser, [['Mia', 'Manager']], ['can_view_directory', 'can_add_people']);
  const created = await page.request.post('/api/directory/distribution-groups', { data: { name: 'Site leads', projectId: p.project, organisationId: p.org } });
  expect(created.ok(), await created.text()).toBe(true);

  const { context: manager, org: managerOrg } = p.partners.get('Mia Manager')!;
  const view = await manager.newPage();
  await view.goto(`/${managerOrg}/${p.project}/directory/distribution-groups`);
  const card = view.getByRole('article', { name: 'Site leads' });
  await card.getByRole('button', { name: /^Add Members/ }).click();
  const dialog = view.getByRole('dialog');
  await dialog.getByText('Olive Owner').click();
  await dialog.getByRole('button', { name: 'Add 1 Member' }).click();
  await expect(card.getByTestId('member-count')).toHaveText('1 member');
  await p.close();
});
