import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueAbn, uniqueName } from './context-helpers';

// The settings of organisations and projects as their administrators use them: the organisation's
// information, mail prefix and office saved and read back; a project archived for good and a change
// refused in it; an application to join the organisation reviewed and approved.

const ARCHIVED = 'This project is archived and read-only. New items cannot be created.';

async function openFromSidebar(page: Page, start: string, label: string | RegExp, address: string) {
  await page.goto(start);
  await page.getByRole('complementary', { name: 'Navigation' }).getByRole('link', { name: label, exact: typeof label === 'string' }).click();
  await expect(page).toHaveURL((url) => url.pathname === address);
}

test('the organisation settings are edited and read back', async ({ page }) => {
  await namedUser(page.request, 'Orla', 'Owner', 'orgset');
  const org = await createOrganisation(page.request, uniqueName('Harbour Builders'));
  await openFromSidebar(page, `/${org}/dashboard`, 'Settings', `/${org}/settings`);
  await expect(page).toHaveTitle('Organisation Settings | Vanoku');
  const info = page.getByRole('region', { name: 'Organisation Information' });
  await expect(info.getByLabel('Base Currency')).toHaveValue(/AUD|Australian/);

  // Checked while typing; nothing is sent while the name is too short.
  await info.getByLabel('Organisation Name').fill(' H ');
  await expect(info.getByText('Organisation name must be at least 2 characters.')).toBeVisible();
  const name = uniqueName('Harbour Build Co');
  await info.getByLabel('Organisation Name').fill(`  ${name}  `);
  await expect(info.getByText('Organisation name must be at least 2 characters.')).toHaveCount(0);
  await info.getByLabel('Description').fill('Marine and civil works');

  // A number with a wrong check digit is refused by the service and the form keeps what was typed.
  await info.getByLabel('Business Number').fill('51 824 753 557');
  await info.getByRole('button', { name: 'Save Changes' }).click();
  await expect(info.getByRole('alert').filter({ hasText: 'This is not a valid ABN' })).toBeVisible();
  await expect(info.getByLabel('Business Number')).toHaveValue('51 824 753 557');
  const abn = uniqueAbn();
  await info.getByLabel('Business Number').fill(abn);
  await info.getByRole('button', { name: 'Save Changes' }).click();
  await expect(page.getByText('Organisation information updated successfully')).toBeVisible();
  // No register is configured: nothing claims to have verified the number.
  await expect(info.getByTestId('business-verification')).toHaveText(/Verification against a business register is unavailable/);

  // The mail prefix: typed in lower case, kept in upper case; emptied, not set.
  const prefix = page.getByRole('region', { name: 'Organisation Mail Prefix' });
  await expect(prefix.getByTestId('mail-prefix')).toHaveText('Not set');
  await prefix.getByRole('button', { name: 'Edit mail prefix' }).click();
  const dialog = page.getByRole('dialog', { name: 'Edit Organisation Mail Prefix' });
  await dialog.getByLabel('Mail Prefix').pressSequentially('hbco');
  await expect(dialog.getByLabel('Mail Prefix')).toHaveValue('HBCO');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Organisation mail prefix updated successfully')).toBeVisible();
  await expect(prefix.getByTestId('mail-prefix')).toHaveText('HBCO');

  const office = page.getByRole('region', { name: 'Main Office Address' });
  await office.getByLabel('Office Name').fill('Head Office');
  await office.getByLabel('Street Address', { exact: true }).fill('1 Quay Street');
  await office.getByLabel('City').fill('Sydney');
  await office.getByLabel('Postal Code').fill('2000');
  await office.getByRole('button', { name: 'Save Address' }).click();
  await expect(page.getByText('Organisation office updated successfully')).toBeVisible();

  // Read back from the service.
  await page.reload();
  await expect(info.getByLabel('Organisation Name')).toHaveValue(name);
  await expect(info.getByLabel('Description')).toHaveValue('Marine and civil works');
  await expect(info.getByLabel('Business Number')).toHaveValue(abn.replaceAll(' ', ''));
  await expect(prefix.getByTestId('mail-prefix')).toHaveText('HBCO');
  await expect(office.getByLabel('Office Name')).toHaveValue('Head Office');
  await expect(office.getByLabel('City')).toHaveValue('Sydney');
  await expect(office.getByLabel('Postal Code')).toHaveValue('2000');
  // The only administrator is listed, and the switcher shows the new name.
  await expect(page.getByRole('list', { name: 'Organisation Administrators' }).getByText('Orla Owner')).toBeVisible();
  await expect(page.getByText(name).first()).toBeVisible();
});

test('an archived project refuses changes and has no way back', async ({ page }) => {
  await namedUser(page.request, 'Arlo', 'Archivist', 'archive');
  const org = await createOrganisation(page.request, uniqueName('Archive Builders'));
  const projectName = uniqueName('Old Depot');
  const project = await createProject(page.request, org, projectName);
  const P = `/${org}/${project}`;
  await openFromSidebar(page, `${P}/dashboard`, 'Settings', `${P}/settings`);
  await expect(page).toHaveTitle('Project Settings | Vanoku');
  await expect(page.getByRole('heading', { name: 'Project Configuration', level: 1 })).toBeVisible();

  // The time zone is chosen from the list and saved with the address.
  const address = page.getByRole('region', { name: 'Project Address' });
  await address.getByRole('button', { name: 'Time Zone' }).click();
  await page.getByPlaceholder('Search time zones...').fill('Brisbane');
  await page.getByRole('option', { name: 'Australian Eastern Time (Brisbane) (+10:00)' }).click();
  await address.getByRole('button', { name: 'Save Project Address' }).click();
  await expect(page.getByText('Project address updated successfully')).toBeVisible();

  // Archiving asks for the exact name.
  await page.getByRole('region', { name: 'Archive Project' }).getByRole('button', { name: 'Archive Project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Archive Project' });
  await expect(dialog.getByText('This action cannot be undone. The project will become permanently read-only.')).toBeVisible();
  await dialog.getByPlaceholder('Type project name here').fill(projectName.toLowerCase());
  await dialog.getByRole('button', { name: 'Archive Project' }).click();
  await expect(dialog.getByText('Project name does not match. Please type the exact project name to confirm.')).toBeVisible();
  await dialog.getByPlaceholder('Type project name here').fill(projectName);
  await dialog.getByRole('button', { name: 'Archive Project' }).click();
  await expect(page).toHaveURL((url) => url.pathname === `/${org}/dashboard`);

  // The settings page reads only: no save, archive or delete buttons; what was saved stays.
  await page.goto(`${P}/settings`);
  await expect(page.getByRole('heading', { name: 'Project Configuration', level: 1 })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Project Address' }).getByRole('button', { name: 'Time Zone' })).toHaveText(
    /Australian Eastern Time \(Brisbane\)/,
  );
  for (const name of ['Save Project Information', 'Save Project Address', 'Archive Project', 'Delete Project'])
    await expect(page.getByRole('button', { name })).toHaveCount(0);
  await expect(page.getByRole('textbox', { name: 'Project Name' })).toBeDisabled();

  // Every page of the project carries the notice; a create screen says so and leaves its form read-only.
  await page.goto(`${P}/meetings/create`);
  await expect(page.getByTestId('content').getByRole('status')).toHaveText('This project is archived and read-only');
  await expect(page.getByText(ARCHIVED)).toBeVisible();
  await expect(page.getByRole('region', { name: 'Meeting Information' }).locator('fieldset')).toHaveAttribute('disabled', '');

  // Register pages offer no way to add; a change sent anyway is refused by the service with the same
  // words, and nothing is made.
  await page.goto(`${P}/directory/distribution-groups`);
  await expect(page.getByRole('heading', { name: 'Distribution Groups', level: 1 })).toBeVisible();
  await expect(page.getByTestId('content').getByRole('status')).toHaveText('This project is archived and read-only');
  await expect(page.getByRole('button', { name: 'Create Distribution Group' })).toHaveCount(0);
  const refused = await page.request.post('/api/directory/distribution-groups', {
    data: { organisationId: org, projectId: project, name: 'Site team' },
  });
  expect(refused.status()).toBe(403);
  expect((await refused.json()).error).toBe(ARCHIVED);
  const groups = await page.request.get(`/api/project/${org}/${project}/directory/distribution-groups`);
  expect((await groups.json()).groups).toEqual([]);
  const rename = await page.request.post(`/api/projects/${project}/settings/info`, { data: { name: 'Revived Depot' } });
  expect(rename.status()).toBe(403);
  await page.goto(`${P}/settings`);
  await expect(page.getByRole('textbox', { name: 'Project Name' })).toHaveValue(projectName);
});

test('an application to join is reviewed and approved by the organisation', async ({ page, browser }) => {
  await namedUser(page.request, 'Ada', 'Admin', 'apply');
  const orgName = uniqueName('Welcome Builders');
  const org = await createOrganisation(page.request, orgName);

  const applicantContext = await browser.newContext();
  const applicant = await applicantContext.newPage();
  await namedUser(applicant.request, 'Pia', 'Applicant', 'apply');
  expect((await applicant.request.post(`/api/organisations/${org}/join`, { data: {} })).ok()).toBe(true);
  expect((await applicant.request.get(`/api/organisation/${org}/layout`)).status()).toBe(404);

  await openFromSidebar(page, `/${org}/dashboard`, /^User Applications/, `/${org}/user-applications`);
  await expect(page).toHaveTitle(`User Applications | ${orgName} | Vanoku`);
  await expect(page.getByText('1 application total')).toBeVisible();
  const row = page.getByRole('row').filter({ hasText: 'Pia Applicant' });
  await expect(row.getByText('User Request')).toBeVisible();
  await expect(row.getByText('Pending')).toBeVisible();
  await expect(row.getByText('No message')).toBeVisible();

  await row.getByRole('button', { name: 'Approve' }).click();
  const dialog = page.getByRole('dialog', { name: 'Approve Application' });
  await expect(dialog.getByText(`Add Pia Applicant to ${orgName}`)).toBeVisible();
  await expect(dialog.getByText('Limited Access Warning')).toBeVisible();
  const templates = dialog.getByLabel('Permission Template (Optional)');
  await templates.selectOption({ index: 1 });
  await expect(dialog.getByText('Limited Access Warning')).toHaveCount(0);
  await dialog.getByLabel('Response Message (Optional)').fill('Welcome to the crew');
  await dialog.getByRole('button', { name: 'Approve' }).click();
  await expect(page.getByText('Application approved successfully')).toBeVisible();
  await expect(row.getByText('Approved')).toBeVisible();
  await expect(row.getByText(/^Reviewed /)).toBeVisible();
  await expect(row.getByRole('button', { name: 'Approve' })).toHaveCount(0);

  // The applicant is a member now and reaches the organisation.
  await applicant.goto(`/${org}/dashboard`);
  await expect(applicant.getByTestId('error-status')).toHaveCount(0);
  expect((await applicant.request.get(`/api/organisation/${org}/layout`)).status()).toBe(200);
  await applicantContext.close();
});
