import { expect, test, type Page } from '@playwright/test';
import { linkIn, mailsTo, nextMailTo } from '../support/outbox';
import { uniqueEmail } from './auth-accounts';
import { createOrganisation, createProject, createProjectTemplate, namedUser, uniqueName } from './context-helpers';

// The project directory's people: a new subcontractor organisation made with its administrator and a
// further account in one guided flow, an existing person added from the candidates, and a new account
// whose mailed invitation link is taken up once.

interface Owned {
  org: string;
  orgName: string;
  project: string;
  template: string;
}

async function ownerWithProject(page: Page): Promise<Owned> {
  await namedUser(page.request, 'Olive', 'Owner', 'dppl');
  const orgName = uniqueName('Builders');
  const org = await createOrganisation(page.request, orgName);
  const project = await createProject(page.request, org, uniqueName('Tower'));
  const template = await createProjectTemplate(page.request, project, 'Site crew', ['can_view_directory']);
  return { org, orgName, project, template };
}

function row(page: Page, text: string) {
  return page.getByRole('row').filter({ hasText: text });
}

test('a new subcontractor comes with its administrator and a further account in one guided flow', async ({ page }) => {
  const o = await ownerWithProject(page);
  await page.goto(`/${o.org}/${o.project}/directory/people`);
  await expect(page.getByRole('heading', { name: 'Project Directory', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: 'Create New Organisation' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Create New Organisation' })).toBeVisible();

  // The step is refused with the form's words until its fields are given.
  await dialog.getByRole('button', { name: 'Next' }).click();
  await expect(dialog.getByText('Organisation name is required')).toBeVisible();
  await expect(dialog.getByText('Director email is required')).toBeVisible();
  await expect(dialog.getByText('Project permission template is required')).toBeVisible();

  const name = uniqueName('Sparks Electrical');
  const director = uniqueEmail('dana');
  const worker = uniqueEmail('wes');
  await dialog.locator('#org-name').fill(name);
  await dialog.locator('#org-business-number').fill('51 824 753 556');
  await dialog.locator('#org-discipline').fill('Electrical');
  await dialog.locator('#director-email').fill(director);
  await expect(dialog.getByText('New person - please provide details')).toBeVisible();
  await dialog.locator('#director-first-name').fill('Dana');
  await dialog.locator('#director-last-name').fill('Volt');
  await dialog.locator('#director-template').selectOption({ label: 'Site crew' });
  await dialog.getByRole('button', { name: 'Next' }).click();

  // One further account.
  await expect(dialog.getByRole('button', { name: 'Skip' })).toBeVisible();
  await dialog.locator('#extra-email').fill(worker);
  await dialog.locator('#extra-first-name').fill('Wes');
  await dialog.locator('#extra-template').selectOption({ label: 'Site crew' });
  await dialog.getByRole('button', { name: 'Add Account' }).click();
  await expect(dialog.getByText('Added Accounts (1)')).toBeVisible();
  await dialog.getByRole('button', { name: 'Done' }).click();

  await expect(dialog.getByText('Review the details below and confirm to create the organisation and accounts.')).toBeVisible();
  await expect(dialog.getByText('ABN: 51 824 753 556')).toBeVisible();
  await expect(dialog.getByText('1 additional account')).toBeVisible();
  await dialog.getByRole('button', { name: 'Confirm & Create' }).click();
  await expect(dialog.getByText('Setup Complete')).toBeVisible();
  await expect(dialog.getByText('Accounts Created (2)')).toBeVisible();
  await dialog.getByRole('button', { name: 'Done' }).click();
  await expect(page.getByText(`Organisation "${name}" created successfully`)).toBeVisible();
  await expect(page).toHaveURL((url) => !url.searchParams.has('success'));

  // Both people are in the project under the new organisation, invited.
  for (const who of ['Dana Volt', 'Wes']) {
    const r = row(page, who);
    await expect(r).toContainText(name);
    await expect(r).toContainText('Site crew');
    await expect(r).toContainText('Invited');
  }
  expect(mailsTo(director)).toHaveLength(1);
  expect(mailsTo(worker)).toHaveLength(1);

  await page.getByRole('navigation', { name: 'Directory' }).getByRole('link', { name: 'Organisations' }).click();
  await expect(page.getByRole('heading', { name: 'Member Organisations' })).toBeVisible();
  await expect(row(page, name)).toContainText('2 members');
  await expect(row(page, o.orgName)).toContainText('1 member');
});

test('an existing person of the organisation is added to the project with a template', async ({ page, browser }) => {
  const o = await ownerWithProject(page);
  const context = await browser.newContext();
  const email = await namedUser(context.request, 'Pat', 'Planner', 'dppl');
  // The organisation takes the existing account in (no mail: it has a password already).
  const joined = await page.request.post(`/api/directory/organisations/${o.org}/users/add-or-create`, { data: { email, firstName: 'Pat' } });
  expect(joined.ok(), await joined.text()).toBe(true);
  expect(mailsTo(email).filter((m) => m.text.includes('/auth/invitation'))).toHaveLength(0);
  const other = await context.newPage();
  await other.goto(`/${o.org}/${o.project}/directory/people`);
  await expect(other.getByRole('heading', { name: 'Project Directory' })).toHaveCount(0);

  await page.goto(`/${o.org}/${o.project}/directory/people`);
  await page.getByRole('link', { name: 'Add Existing People' }).click();
  await expect(page.getByRole('heading', { name: 'Add People to Project' })).toBeVisible();
  await expect(row(page, 'Olive Owner')).toContainText('In project');
  await row(page, 'Pat Planner').getByRole('button', { name: 'Add Pat Planner' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Select Permission Template' })).toBeVisible();
  await dialog.locator('#add-template').selectOption({ label: 'Site crew' });
  await dialog.getByRole('button', { name: 'Add to Project' }).click();
  await expect(page.getByText('User added to project successfully')).toBeVisible();
  await expect(row(page, 'Pat Planner')).toContainText('In project');

  // Pat now reads the project's people; the template gives no right to add anyone.
  await other.goto(`/${o.org}/${o.project}/directory/people`);
  await expect(other.getByRole('heading', { name: 'Project Directory' })).toBeVisible();
  await expect(row(other, 'Pat Planner')).toContainText('Site crew');
  await expect(other.getByRole('button', { name: 'Create Account' })).toHaveCount(0);

  // Removed, Pat's next visit finds nothing.
  await page.goto(`/${o.org}/${o.project}/directory/people`);
  await page.getByRole('button', { name: 'Remove Pat Planner' }).click();
  await expect(dialog.getByText('This action will remove Pat Planner from this project. They will lose access to all project resources.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Remove' }).click();
  await expect(page.getByText('User Pat Planner removed from project')).toBeVisible();
  const gone = await context.request.get(`/api/project/${o.org}/${o.project}/directory/people`);
  expect(gone.status()).toBe(404);
  await context.close();
});

test('a new account is invited by mail and the link signs the person in once', async ({ page, browser }) => {
  const o = await ownerWithProject(page);
  await page.goto(`/${o.org}/${o.project}/directory/people`);
  await page.getByRole('button', { name: 'Create Account' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Create Account & Add to Project' })).toBeVisible();
  await expect(dialog.getByText("Enter user's email to lookup existing users")).toBeVisible();
  const email = uniqueEmail('nina');
  await dialog.locator('#account-email').fill(email);
  await expect(dialog.getByText('New person - please provide details')).toBeVisible();
  await dialog.locator('#account-first-name').fill('Nina');
  await dialog.locator('#account-last-name').fill('Park');
  await dialog.locator('#account-organisation').fill(o.orgName.slice(0, 12));
  await dialog.getByRole('button', { name: o.orgName }).click();
  await dialog.locator('#account-template').selectOption({ label: 'Site crew' });
  await dialog.getByRole('button', { name: 'Add to Project' }).click();
  await expect(page.getByText(`Account created and invitation sent to ${email}`)).toBeVisible();
  await expect(row(page, 'Nina Park')).toContainText('Invited');

  const link = linkIn(await nextMailTo(email));
  expect(link).toContain('/auth/invitation?token=');
  const context = await browser.newContext();
  const invited = await context.newPage();
  await invited.goto(link);
  await expect(invited.getByRole('heading', { name: 'Welcome, Nina' })).toBeVisible();
  await invited.getByLabel('Password', { exact: true }).fill('Harbour2026');
  await invited.getByLabel('Confirm Password', { exact: true }).fill('Harbour2026');
  await invited.getByRole('button', { name: 'Accept Invitation' }).click();
  await expect(invited).toHaveURL((url) => url.pathname === `/${o.org}/${o.project}/dashboard`);

  // The link works once.
  const again = await browser.newContext();
  const second = await again.newPage();
  await second.goto(link);
  await expect(second.getByRole('alert')).toContainText('This invitation link is invalid or has already been used.');
  await again.close();
  await context.close();

  await page.reload();
  await expect(row(page, 'Nina Park')).not.toContainText('Invited');
});
