import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// The host's hold on what partners may do and on its contract catalogues: the subcontractor's access
// policy switched in the contract's settings (kept after a reload), and a contract type added on the
// organisation's tools page with its prefix in upper case, offered to the project's new contracts.

test('the host grants a subcontractor an access policy and adds a contract type for the organisation', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrt');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  for (const kind of ['contract-types', 'contract-statuses']) {
    const res = await page.request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const viewer = await createProjectTemplate(page.request, project, 'Subcontractor', ['can_view_contracts']);
  const context = await browser.newContext();
  const dana = await namedUser(context.request, 'Dana', 'Reyes', 'ctrt');
  const subName = uniqueName('Coastal Electrical');
  const sub = await createOrganisation(context.request, subName);
  joinAsPartner(project, sub, dana, viewer);
  await context.close();

  const form = await (await page.request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await page.request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${sub}`)).json();
  const created = await page.request.post(`/api/projects/${project}/contracts`, {
    data: { title: 'Electrical services', contractTypeId: form.contractTypes[0].id, contractStatusId: form.contractStatuses[0].id,
      contractedOrganisationId: sub, contactIds: [people.users[0].id] },
  });
  expect(created.ok(), await created.text()).toBe(true);
  const contract = (await created.json()).data.id as string;

  await page.goto(`/${org}/${project}/contracts/${contract}/settings`);
  const policy = page.getByRole('region', { name: 'Access Policies' }).getByRole('group', { name: subName });
  await expect(policy.getByRole('switch', { name: 'Can manage attachments' })).not.toBeChecked();
  await policy.getByRole('switch', { name: 'Can manage attachments' }).check();
  await expect(page.getByText('Access policy updated')).toBeVisible();
  await page.reload();
  await expect(policy.getByRole('switch', { name: 'Can manage attachments' })).toBeChecked();
  await expect(policy.getByRole('switch', { name: 'Can submit claims' })).not.toBeChecked();

  // A type whose prefix is typed in lower case and too long is kept upper case and eight characters long.
  await page.goto(`/${org}/tools/contracts`);
  const types = page.getByRole('region', { name: 'Contract Types' });
  const add = types.getByRole('form', { name: 'Add Contract Type' });
  await add.getByLabel('Name').fill('Design and construct');
  await add.getByLabel('Prefix').pressSequentially('dnc-packages');
  await expect(add.getByLabel('Prefix')).toHaveValue('DNCPACKA');
  await add.getByRole('button', { name: 'Add Type' }).click();
  await expect(page.getByText('Contract type created')).toBeVisible();
  await expect(types.getByRole('listitem', { name: 'Design and construct' })).toContainText('DNCPACKA');

  // Switched on for the project, the new type is offered when a contract is created.
  const listed = await (await page.request.get(`/api/project/${org}/${project}/tools/contract-templates`)).json();
  const type = listed.orgContractTypes.find((t: { name: string }) => t.name === 'Design and construct');
  const on = await page.request.post(`/api/projects/${project}/contracts/settings/contract-types/activate`, { data: { entryId: type.id, isActive: true } });
  expect(on.ok(), await on.text()).toBe(true);
  await page.goto(`/${org}/${project}/contracts/create`);
  await expect(page.getByLabel('Contract Type').locator('option', { hasText: 'Design and construct (DNCPACKA)' })).toHaveCount(1);
});
