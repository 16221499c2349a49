import { expect, test } from '@playwright/test';
import { createVerifiedAccount, uniqueEmail } from './auth-accounts';
import { createOrganisation, namedUser, uniqueAbn, uniqueName } from './context-helpers';

// A one-pixel PNG for the profile photo.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');

test('a new user runs onboarding, creates an organisation and a project, and lands on the project dashboard', async ({ page }) => {
  await createVerifiedAccount(page.request, uniqueEmail('onboard'));
  const orgName = uniqueName('Harbour Builders');
  const projectName = uniqueName('Pier Upgrade');

  await page.goto('/onboarding');
  await expect(page.getByText('Step 1 of 4')).toBeVisible();
  await expect(page.getByText('Tell us who you are')).toBeVisible();
  await page.getByLabel('First Name').fill('J');
  await page.getByLabel('Last Name').fill('Citizen');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('First name must be at least 2 characters')).toBeVisible();
  await page.getByLabel('First Name').fill('Jo');
  await page.getByRole('button', { name: 'Continue' }).click();

  await expect(page.getByText('Optional profile information')).toBeVisible();
  await page.getByTestId('image-file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
  await page.getByRole('dialog').getByRole('button', { name: 'Crop' }).click();
  await expect(page.getByText('Profile photo updated')).toBeVisible();
  expect((await (await page.request.get('/api/layout')).json()).user.avatarUrl).toMatch(/^\/api\/settings\/account\/profile\/avatar\//);
  await page.getByRole('button', { name: 'Remove photo' }).click();
  await expect(page.getByText('Profile photo removed')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Remove photo' })).toHaveCount(0);
  expect((await (await page.request.get('/api/layout')).json()).user.avatarUrl).toBeNull();
  await page.getByLabel('Job Title').fill('Site Manager');
  await page.getByRole('button', { name: 'Continue' }).click();

  await expect(page.getByText('Join or create an organisation')).toBeVisible();
  await page.getByRole('button', { name: 'Create or join an organisation' }).click();
  await expect(page).toHaveURL(/\/add-org\?inline=1/);
  await page.getByLabel('Organisation Name').fill(orgName);
  const abn = uniqueAbn();
  await page.getByPlaceholder('12 345 678 901').fill(abn.slice(0, -1) + ((Number(abn.slice(-1)) + 1) % 10)); // one digit off
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('This is not a valid ABN')).toBeVisible();
  await page.getByPlaceholder('12 345 678 901').fill(abn);
  await page.getByRole('button', { name: 'Verify' }).click();
  await expect(page.getByText('Verification failed. You can still create the organisation.')).toBeVisible();
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Step 2 of 5')).toBeVisible();
  await page.getByLabel('Currency').selectOption('NZD');
  await page.getByLabel('Primary Discipline').selectOption('head_contractor');
  await expect(page.getByLabel('Mail Reference Prefix')).toHaveValue(/^[A-Z0-9]+$/);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByTestId('image-file').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await page.getByRole('dialog').getByRole('button', { name: 'Crop' }).click();
  await page.getByLabel('City').fill('Wellington');
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Create Organisation' }).click();
  await expect(page.getByText('Organisation Created!')).toBeVisible();
  const memberships = (await (await page.request.get('/api/organisations/user')).json()).data;
  expect(memberships[0].organisation).toMatchObject({ name: orgName, logoUrl: expect.stringMatching(/^organisations\//) });
  await page.getByRole('button', { name: 'Continue' }).click();

  await expect(page).toHaveURL(/\/onboarding\?step=organisation/);
  await expect(page.getByText(orgName)).toBeVisible();
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText("Your account is all set up. You're ready to start managing your construction projects.")).toBeVisible();
  await page.getByRole('button', { name: 'Go to Dashboard' }).click();
  await expect(page).toHaveURL(/\/dashboard$/);

  // The switcher's "Add Project" opens the project flow in the organisation's currency.
  await page.getByTestId('context-switcher').click();
  await page.getByRole('button', { name: 'Add Project' }).click();
  await expect(page.getByText('Name your project')).toBeVisible();
  await page.getByLabel('Project Name').fill(projectName);
  await page.getByLabel('Anticipated Project Value (NZD)').fill('1250000.5');
  await page.getByLabel('Project Name').focus();
  await expect(page.getByLabel('Anticipated Project Value (NZD)')).toHaveValue(/^NZD\s1,250,000\.50$/);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Project created successfully')).toBeVisible();
  await expect(page.getByText('Step 2 of 4')).toBeVisible();
  await page.getByLabel('Project Code').fill('PIER-01');
  // Date fields read day first, whatever the browser's language: 10/03/2026 is 10 March.
  await expect(page.getByLabel('Start Date')).toHaveAttribute('placeholder', 'dd/mm/yyyy');
  await page.getByLabel('Start Date').fill('10/03/2026');
  await page.getByLabel('End Date').fill('31/02/2026');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Please select a valid date.')).toBeVisible();
  await page.getByLabel('End Date').fill('01/03/2026');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('End date cannot be before start date')).toBeVisible();
  await page.getByLabel('End Date').fill('1/3/2027');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Step 3 of 4')).toBeVisible();
  await page.getByRole('button', { name: 'Activate templates' }).click();
  await expect(page.getByText('Templates activated successfully')).toBeVisible();
  await expect(page.getByText('Project Created!')).toBeVisible();
  await page.getByRole('button', { name: 'Go to Project' }).click();

  await expect(page).toHaveURL(/\/[\w-]+\/[\w-]+\/dashboard$/);
  await expect(page.getByRole('heading', { name: projectName })).toBeVisible();
  await expect(page.getByText('PIER-01')).toBeVisible();
  await expect(page.getByText(/NZD\s1,250,000\.50/)).toBeVisible();
  await expect(page.getByText('10 Mar 2026')).toBeVisible();
  await expect(page.getByText('1 Mar 2027')).toBeVisible();

  // The switcher names the project and lists both levels.
  const switcher = page.getByTestId('context-switcher');
  await expect(switcher).toHaveText(projectName);
  await switcher.click();
  const list = page.getByRole('listbox', { name: 'Organisations and projects' });
  await expect(list.getByRole('button', { name: orgName })).toBeVisible();
  await expect(list.getByRole('button', { name: projectName })).toBeVisible();
  await page.getByPlaceholder('Search projects...').fill('no such project');
  await expect(page.getByText('No projects found.')).toBeVisible();
  await page.getByPlaceholder('Search projects...').fill(projectName.slice(0, 6));
  await list.getByRole('button', { name: orgName }).click();
  await expect(page).toHaveURL(/\/[\w-]+\/dashboard$/);
  await expect(page.getByRole('heading', { name: orgName })).toBeVisible();
});

test('a user with no organisation is invited to get started', async ({ page }) => {
  await namedUser(page.request);
  await page.goto('/dashboard');
  await expect(page.getByTestId('context-switcher')).toHaveText('Get Started');
});

test('a project name of 50 characters is refused before anything is sent', async ({ page }) => {
  await namedUser(page.request);
  await createOrganisation(page.request);
  await page.goto('/add-project');
  const posts: string[] = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().includes('/api/add-project')) posts.push(r.url());
  });
  await page.getByLabel('Project Name').fill('x'.repeat(50));
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Project name must be less than 50 characters.')).toBeVisible();
  await page.getByLabel('Project Name').fill('A');
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('Project name must be at least 2 characters.')).toBeVisible();
  expect(posts).toEqual([]);
});

test('a second organisation with identical details is refused', async ({ page }) => {
  await namedUser(page.request);
  const name = uniqueName('Twin Constructions');
  await createOrganisation(page.request, name);
  await page.goto('/add-org');
  await page.getByLabel('Organisation Name').fill(name);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('button', { name: 'Create Organisation' }).click();
  await expect(page.getByText('Unable to create organisation with identical details. Please modify the name or business number.')).toBeVisible();
});
