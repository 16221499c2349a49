import { expect, test, type APIRequestContext } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// The parties of a contract: the host picks the subcontractor's people as contacts and the
// compliance documents the contract requires; the subcontractor supplies its certificate with an
// expiry from its own view of the project, and the host verifies it.

async function defaults(request: APIRequestContext, project: string) {
  for (const kind of ['contract-types', 'contract-statuses', 'tax-rates', 'compliance-types']) {
    const res = await request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
}

/** The local calendar date `days` from today, as the date input takes it. */
function dateIn(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

test('contacts and compliance documents: the host chooses them, the subcontractor supplies a certificate that expires soon, the host verifies it', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrp');
  const hostName = uniqueName('Builder Co');
  const org = await createOrganisation(page.request, hostName);
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await defaults(page.request, project);
  const viewer = await createProjectTemplate(page.request, project, 'Subcontractor', ['can_view_contracts']);

  const context = await browser.newContext();
  const sub = await context.newPage();
  const danaEmail = await namedUser(sub.request, 'Dana', 'Reyes', 'ctrp');
  const subName = uniqueName('Coastal Electrical');
  const partner = await createOrganisation(sub.request, subName);
  joinAsPartner(project, partner, danaEmail, viewer);

  // Contacts come from the contracted organisation; choosing another organisation clears them.
  await page.goto(`/${org}/${project}/contracts/create`);
  await expect(page.getByText('Select a contracted organisation first to choose contacts.')).toBeVisible();
  await page.getByLabel('Title').fill('Electrical services');
  await page.getByLabel('Contract Type').selectOption({ label: 'Subcontract (SC)' });
  await page.getByLabel('Contract Status').selectOption({ label: 'Draft' });
  await page.getByLabel('Contracted Organisation').selectOption({ label: subName });
  await page.getByRole('checkbox', { name: 'Dana Reyes' }).check();
  await page.getByLabel('Contracted Organisation').selectOption({ label: hostName });
  await expect(page.getByRole('checkbox', { name: 'Casey Builder' })).not.toBeChecked();
  await page.getByLabel('Contracted Organisation').selectOption({ label: subName });
  await expect(page.getByRole('checkbox', { name: 'Dana Reyes' })).not.toBeChecked();
  await page.getByRole('button', { name: 'Save Contract' }).click();
  await expect(page.getByText('Please select at least one contact')).toBeVisible();
  await page.getByRole('checkbox', { name: 'Dana Reyes' }).check();
  // The required document types are chosen already; the trade licence is not.
  await expect(page.getByRole('checkbox', { name: 'Public Liability Insurance' })).toBeChecked();
  await expect(page.getByRole('checkbox', { name: 'Trade Licence' })).not.toBeChecked();
  await page.getByRole('checkbox', { name: 'Subcontractor Statement' }).uncheck();
  await page.getByRole('button', { name: 'Save Contract' }).click();
  await expect(page.getByRole('heading', { name: 'SC-001' })).toBeVisible();
  const contractUrl = page.url().replace(/\/contractdetails.*$/, '');
  const contractId = contractUrl.split('/').pop()!;

  const tabs = page.getByRole('navigation', { name: 'Contract' });
  await tabs.getByRole('link', { name: 'Contacts' }).click();
  await expect(page.getByRole('list', { name: 'Contacts' })).toContainText('Dana Reyes');

  await tabs.getByRole('link', { name: 'Compliance' }).click();
  const insurance = page.getByRole('article', { name: 'Public Liability Insurance' });
  await expect(insurance.getByTestId('requirement-status')).toHaveText('Missing');
  await expect(page.getByRole('article', { name: 'Subcontractor Statement' })).toHaveCount(0);

  // The subcontractor supplies its certificate through its own address of the project.
  const expiry = dateIn(12);
  await sub.goto(`/${partner}/${project}/contracts/${contractId}/compliance`);
  const subInsurance = sub.getByRole('article', { name: 'Public Liability Insurance' });
  await subInsurance.getByRole('button', { name: 'Add Document' }).click();
  await sub.getByLabel('File').setInputFiles({ name: 'certificate-of-currency.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n%%EOF\n') });
  await sub.getByLabel('Reference').fill('PL-4471823');
  await sub.getByLabel('Expiry Date').fill(expiry);
  await sub.getByRole('button', { name: 'Upload' }).click();
  await expect(sub.getByText('Compliance document added')).toBeVisible();
  await expect(subInsurance.getByRole('row', { name: 'certificate-of-currency.pdf' }).getByTestId('expiry')).toHaveText(`${expiry} (Expires in 12 days)`);
  await expect(subInsurance.getByTestId('requirement-status')).toHaveText('Expiring soon');
  // The subcontractor cannot change the requirements or verify.
  await expect(sub.getByRole('button', { name: 'Add Requirement' })).toHaveCount(0);
  await expect(subInsurance.getByRole('checkbox')).toHaveCount(0);

  // The host sees it, downloads it and verifies it; once verified the subcontractor cannot remove it.
  await page.reload();
  const row = insurance.getByRole('row', { name: 'certificate-of-currency.pdf' });
  await expect(row).toContainText('PL-4471823');
  await expect(row).toContainText('Dana Reyes');
  const [download] = await Promise.all([page.waitForEvent('download'), row.getByRole('link', { name: 'certificate-of-currency.pdf' }).click()]);
  expect(download.suggestedFilename()).toBe('certificate-of-currency.pdf');
  await row.getByRole('checkbox').check();
  await expect(page.getByText('Compliance document verified')).toBeVisible();
  await expect(row).toContainText('Verified');

  await sub.reload();
  const subRow = subInsurance.getByRole('row', { name: 'certificate-of-currency.pdf' });
  await expect(subRow).toContainText('Verified');
  await expect(subRow.getByRole('button', { name: 'Remove certificate-of-currency.pdf' })).toHaveCount(0);
  await context.close();
});

test('contract settings: the host changes details, dates, retention and privacy, and deletes the contract by typing its number; a reader changes nothing', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrs');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await defaults(page.request, project);
  const create = await (await page.request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await page.request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${org}`)).json();
  const made = await page.request.post(`/api/projects/${project}/contracts`, {
    data: {
      title: 'Waterproofing', contractTypeId: create.contractTypes.find((t: { contractTypePrefix: string }) => t.contractTypePrefix === 'SC').id,
      contractStatusId: create.contractStatuses.find((s: { name: string }) => s.name === 'Draft').id, contractedOrganisationId: org,
      contactIds: [people.users[0].id],
    },
  });
  expect(made.ok(), await made.text()).toBe(true);
  const contract = (await made.json()).data.id;
  const settingsUrl = `/${org}/${project}/contracts/${contract}/settings`;

  await page.goto(settingsUrl);
  const details = page.getByRole('form', { name: 'Contract Details' });
  await details.getByLabel('Title').fill('Waterproofing and sealants');
  await details.getByLabel('Contract Status').selectOption({ label: 'Executed' });
  await details.getByLabel('Warranty Period (months)').fill('0');
  await details.getByRole('button', { name: 'Save Details' }).click();
  await expect(details.getByText('Warranty period must be a positive whole number')).toBeVisible();
  await details.getByLabel('Warranty Period (months)').fill('24');
  await details.getByRole('button', { name: 'Save Details' }).click();
  await expect(page.getByText('Contract details updated')).toBeVisible();
  await expect(page.getByText('Waterproofing and sealants')).toBeVisible();

  const dates = page.getByRole('form', { name: 'Contract Dates' });
  await dates.getByLabel('Start Date').fill('2027-03-01');
  await dates.getByRole('button', { name: 'Save Dates' }).click();
  await expect(page.getByText('Contract dates updated')).toBeVisible();

  const retention = page.getByRole('form', { name: 'Retention Configuration' });
  await expect(retention.getByLabel('Max Retention (% of contract)')).toHaveValue('5.00');
  await retention.getByLabel(/^Retention Basis/).selectOption({ label: 'Bank Guarantee' });
  await expect(retention.getByText('No retention withheld — covered by bank guarantee.')).toBeVisible();
  await retention.getByRole('button', { name: 'Save Retention' }).click();
  await expect(page.getByText('Retention configuration updated')).toBeVisible();

  await page.getByRole('switch', { name: 'Private contract' }).check();
  await expect(page.getByText('Contract settings updated')).toBeVisible();

  // All of it is stored: seen again after a reload.
  await page.reload();
  await expect(details.getByLabel('Title')).toHaveValue('Waterproofing and sealants');
  await expect(details.getByLabel('Contract Status')).toHaveValue(create.contractStatuses.find((s: { name: string }) => s.name === 'Executed').id);
  await expect(dates.getByLabel('Start Date')).toHaveValue('2027-03-01');
  await expect(retention.getByLabel(/^Retention Basis/)).toHaveValue('bank_guarantee');
  await expect(page.getByRole('switch', { name: 'Private contract' })).toBeChecked();

  // A person of the project who may only view contracts is refused any change to them.
  const viewer = await createProjectTemplate(page.request, project, 'Viewer', ['can_view_contracts']);
  const context = await browser.newContext();
  const reader = await context.newPage();
  const readerEmail = await namedUser(reader.request, 'Riley', 'Reader', 'ctrs');
  const readerOrg = await createOrganisation(reader.request);
  joinAsPartner(project, readerOrg, readerEmail, viewer);
  const refused = await reader.request.post(`/api/contracts/${readerOrg}/${project}/${contract}/settings`, { data: { action: 'update-dates', startDate: '2027-04-01' } });
  expect(refused.status()).toBe(403);
  await context.close();

  // Deleting asks for the contract number; a wrong one sends nothing.
  await page.getByLabel('Type SC-001 to confirm').fill('SC-01');
  await page.getByRole('button', { name: 'Delete Contract' }).click();
  await expect(page.getByText('Contract number does not match')).toBeVisible();
  await page.getByLabel('Type SC-001 to confirm').fill('SC-001');
  await page.getByRole('button', { name: 'Delete Contract' }).click();
  await expect(page.getByText('Contract deleted successfully')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Contracts Register' })).toBeVisible();
  await expect(page.getByRole('link', { name: 'SC-001' })).toHaveCount(0);
});

test('schedule revisions: the host publishes the first revision, changes the schedule in a new draft and publishes it; the subcontractor only reads it', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrv');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await defaults(page.request, project);
  const viewer = await createProjectTemplate(page.request, project, 'Subcontractor', ['can_view_contracts']);
  const context = await browser.newContext();
  const sub = await context.newPage();
  const subEmail = await namedUser(sub.request, 'Dana', 'Reyes', 'ctrv');
  const partner = await createOrganisation(sub.request, uniqueName('Coastal Electrical'));
  joinAsPartner(project, partner, subEmail, viewer);

  const create = await (await page.request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await page.request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${partner}`)).json();
  const section = 'a' + Date.now();
  const made = await page.request.post(`/api/projects/${project}/contracts`, {
    data: {
      title: 'Electrical services', contractTypeId: create.contractTypes.find((t: { contractTypePrefix: string }) => t.contractTypePrefix === 'SC').id,
      contractStatusId: create.contractStatuses.find((s: { name: string }) => s.name === 'Draft').id, contractedOrganisationId: partner,
      contactIds: [people.users[0].id],
      scheduleItems: [
        { id: `${section}-s`, type: 'section', parentId: null, itemNumber: '1', description: 'Lighting', order: 0 },
        { id: `${section}-1`, type: 'item', parentId: `${section}-s`, itemNumber: '1.1', description: 'Downlights', quantity: '40', unitOfMeasure: 'no', rate: '128.90', order: 0 },
        { id: `${section}-2`, type: 'item', parentId: `${section}-s`, itemNumber: '1.2', description: 'Exit signs', quantity: '8', unitOfMeasure: 'no', rate: '245.35', order: 1 },
      ],
    },
  });
  expect(made.ok(), await made.text()).toBe(true);
  const details = `/${org}/${project}/contracts/${(await made.json()).data.id}/contractdetails`;

  await page.goto(details);
  await expect(page.getByTestId('revision-state')).toHaveText('Revision 1 (Draft)');
  await expect(page.getByTestId('total-contract-value')).toHaveText('7,118.80');
  await page.getByRole('button', { name: 'Publish Revision' }).click();
  await expect(page.getByText('Once published, it cannot be edited.')).toBeVisible();
  await page.getByRole('button', { name: 'Publish', exact: true }).click();
  await expect(page.getByText('Revision 1 published')).toBeVisible();
  await expect(page.getByTestId('revision-state')).toHaveText('Revision 1 (Published)');
  // Published rows are not edited: no adding, and the cells do not open.
  await expect(page.getByRole('button', { name: 'Add Section', exact: true })).toHaveCount(0);
  const downlights = page.getByTestId('schedule-editor').locator('tbody tr').filter({ hasText: 'Downlights' });
  await expect(downlights.getByRole('button', { name: '128.90' })).toBeDisabled();

  await page.getByRole('button', { name: 'Create New Draft' }).click();
  await expect(page.getByTestId('revision-state')).toHaveText('Revision 2 (Draft)');
  await downlights.getByRole('button', { name: '128.90' }).click();
  await page.getByLabel('Rate', { exact: true }).fill('135.50');
  await page.getByLabel('Rate', { exact: true }).press('Enter');
  await expect(page.getByText('Draft saved')).toBeVisible();
  await expect(page.getByTestId('schedule-total')).toHaveText('7,382.80');
  // The contract keeps the published value until the draft is published.
  await expect(page.getByTestId('total-contract-value')).toHaveText('7,118.80');
  await page.reload();
  await expect(page.getByTestId('revision-state')).toHaveText('Revision 2 (Draft)');
  await expect(page.getByTestId('schedule-total')).toHaveText('7,382.80');
  await page.getByRole('button', { name: 'Publish Revision' }).click();
  await page.getByRole('button', { name: 'Publish', exact: true }).click();
  await expect(page.getByText('Revision 2 published')).toBeVisible();
  await expect(page.getByTestId('total-contract-value')).toHaveText('7,382.80');
  await page.getByText('Revision history').click();
  await expect(page.getByRole('list', { name: 'Revisions' })).toContainText('Revision 1: published');
  await expect(page.getByRole('list', { name: 'Revisions' })).toContainText('7,118.80');

  // The subcontractor sees its contract's schedule and cannot change it.
  await sub.goto(`/${partner}/${project}/contracts/${details.split('/')[4]}/contractdetails`);
  await expect(sub.getByTestId('schedule-total')).toHaveText('7,382.80');
  await expect(sub.getByRole('button', { name: 'Create New Draft' })).toHaveCount(0);
  await expect(sub.getByRole('button', { name: 'Publish Revision' })).toHaveCount(0);
  await expect(sub.getByTestId('schedule-editor').locator('tbody tr').filter({ hasText: 'Downlights' }).getByRole('button', { name: '135.50' })).toBeDisabled();
  await context.close();
});

test('contract settings of a project: a compliance document type of its own, and retention defaults the create form starts from', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrt');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await defaults(page.request, project);

  await page.goto(`/${org}/${project}/tools/contracts`);
  await expect(page.getByRole('heading', { name: 'Contract Settings' })).toBeVisible();
  const types = page.getByRole('region', { name: 'Compliance Documents' });
  await expect(types.getByRole('row', { name: 'Public Liability Insurance' })).toContainText('Insurance');
  // A new type is refused without a category, then made and switched on for the project.
  const add = page.getByRole('form', { name: 'Add Compliance Document Type' });
  await add.getByLabel('Name').fill('Asbestos Clearance Certificate');
  await add.getByRole('button', { name: 'Add Type' }).click();
  await expect(add.getByText('Please select a category')).toBeVisible();
  await add.getByLabel('Category').selectOption({ label: 'Certification' });
  await add.getByLabel('Frequency').selectOption({ label: 'Per Claim' });
  await add.getByRole('button', { name: 'Add Type' }).click();
  await expect(page.getByText('Compliance document type created')).toBeVisible();
  await expect(types.getByRole('row', { name: 'Asbestos Clearance Certificate' })).toContainText('Per Claim');
  await expect(page.getByRole('switch', { name: 'Asbestos Clearance Certificate active' })).toBeChecked();
  // Switched off, the trade licence is not offered on new contracts.
  await page.getByRole('switch', { name: 'Trade Licence active' }).uncheck();

  // Organisation defaults, then the project's own: the create form starts from the project's.
  const retention = page.getByRole('region', { name: 'Retention Defaults' });
  await retention.getByLabel(/^Retention Basis/).selectOption({ label: 'Max Value' });
  await retention.getByLabel('Max Retention Value ($)').fill('25000');
  await retention.getByLabel('Initial Retention Rate (%)').fill('5');
  await page.getByRole('button', { name: 'Save as organisation defaults' }).click();
  await expect(page.getByTestId('retention-source')).toHaveText('This project uses the organisation defaults.');
  await retention.getByLabel('Initial Retention Rate (%)').fill('107.5');
  await page.getByRole('button', { name: 'Save for this project' }).click();
  await expect(retention.getByText('Initial retention rate must be between 0 and 100')).toBeVisible();
  await retention.getByLabel('Initial Retention Rate (%)').fill('7.5');
  await page.getByRole('button', { name: 'Save for this project' }).click();
  await expect(page.getByTestId('retention-source')).toHaveText('This project uses its own retention defaults.');

  await page.goto(`/${org}/${project}/contracts/create`);
  await expect(page.getByLabel('Max Retention Value ($)')).toHaveValue('25000.00');
  await expect(page.getByLabel('Initial Retention Rate (%)')).toHaveValue('7.50');
  await expect(page.getByRole('checkbox', { name: 'Asbestos Clearance Certificate' })).toBeVisible();
  await expect(page.getByRole('checkbox', { name: 'Trade Licence' })).toHaveCount(0);

  // Reset, the project falls back to the organisation's.
  await page.goto(`/${org}/${project}/tools/contracts`);
  await page.getByRole('button', { name: 'Reset to organisation defaults' }).click();
  await expect(page.getByTestId('retention-source')).toHaveText('This project uses the organisation defaults.');
  await page.goto(`/${org}/${project}/contracts/create`);
  await expect(page.getByLabel('Initial Retention Rate (%)')).toHaveValue('5.00');
});
