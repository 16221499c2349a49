import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';
import { pdf } from './pdf-files';

// Document settings against the real service: the organisation's types reach the upload page of its
// project until the project switches one off and adds its own; switching everything off brings back the
// settings gate, whose "Activate for Project" switches the organisation's entries on again. And personal
// documents: uploaded, downloaded and deleted by their owner, seen by no other member.

const section = (page: Page, name: string) => page.getByRole('region', { name, exact: true });
const tableRows = (page: Page, name: string) => section(page, name).getByTestId('data-table').locator('tbody tr');

/** Uploads one sheet on the project's upload page; its Type choice offers `types` (the service lists them by name). */
async function expectTypeChoices(page: Page, org: string, project: string, name: string, types: string[]) {
  await page.goto(`/${org}/${project}/documents/upload`);
  await page.getByLabel('Choose files to upload').setInputFiles({ name, mimeType: 'application/pdf', buffer: pdf(name) });
  const item = page.getByTestId('upload-item').filter({ hasText: name });
  await expect(item).toContainText('Uploaded');
  await item.getByRole('button').click();
  const panel = page.getByRole('region', { name: 'Document details' });
  await expect(panel).toContainText(name);
  await expect(panel.getByRole('combobox', { name: 'Type', exact: true }).locator('option')).toHaveText(['Select type...', ...[...types].sort()]);
  // The batch is left as it is: the next visit starts a new one.
}

test('organisation types reach the upload page until the project switches one off and adds its own', async ({ page }) => {
  await namedUser(page.request, 'Orla', 'Admin', 'docset');
  const org = await createOrganisation(page.request, uniqueName('Settings Builders'));
  const project = await createProject(page.request, org, uniqueName('Depot'));

  // The organisation's settings: defaults for types and statuses, and one custom type.
  await page.goto(`/${org}/tools/documents`);
  await expect(page.getByRole('heading', { name: 'Document Settings' })).toBeVisible();
  await section(page, 'Document Types').getByRole('button', { name: 'Create Defaults' }).click();
  await expect(page.getByText('Default document types created successfully')).toBeVisible();
  await expect(tableRows(page, 'Document Types').filter({ hasText: 'Drawing' })).toContainText('Org');
  await section(page, 'Document Types').getByRole('button', { name: 'Add Document Type' }).click();
  const add = page.getByRole('dialog', { name: 'Add Document Type' });
  await expect(add).toContainText('Create a new document type template for your organisation');
  await add.getByLabel('Name').fill('Survey Plan');
  await add.getByLabel('Description').fill('Surveyed levels and boundaries');
  await add.getByRole('button', { name: 'Add Type' }).click();
  await expect(page.getByText('Document type added successfully')).toBeVisible();
  await expect(tableRows(page, 'Document Types').filter({ hasText: 'Survey Plan' })).toContainText('Surveyed levels and boundaries');

  await page.getByRole('tab', { name: 'Document Statuses' }).click();
  await section(page, 'Document Statuses').getByRole('button', { name: 'Create Defaults' }).click();
  await expect(page.getByText('Default document statuses created successfully')).toBeVisible();
  await expect(tableRows(page, 'Document Statuses').filter({ hasText: 'Approved' }).locator('[data-variant="success"]')).toBeVisible();

  const organisationTypes = ['Drawing (Org)', 'Model (Org)', 'Photo (Org)', 'Report (Org)', 'Schedule (Org)', 'Specification (Org)', 'Survey Plan (Org)'];
  await expectTypeChoices(page, org, project, 'First sheet.pdf', organisationTypes);

  // The project switches the drawing type off and adds its own shop drawings.
  await page.goto(`/${org}/${project}/tools/documents`);
  await expect(page.getByText('Configure project-wide document types, statuses, and disciplines.')).toBeVisible();
  const switches = section(page, 'Organisation-level Document Types (available to all projects)');
  await expect(switches.getByRole('switch', { name: 'Activate Drawing' })).toBeChecked();
  await switches.getByRole('switch', { name: 'Activate Drawing' }).click();
  await expect(page.getByText('Document type deactivated for this project')).toBeVisible();
  await expect(switches.getByRole('switch', { name: 'Activate Drawing' })).not.toBeChecked();
  await section(page, 'Project Document Types').getByRole('button', { name: 'Add Custom Type' }).click();
  const own = page.getByRole('dialog', { name: 'Add Document Type' });
  await expect(own).toContainText('Create a new document type template for your project');
  await own.getByLabel('Name').fill('Shop Drawing');
  await own.getByRole('button', { name: 'Add Type' }).click();
  await expect(tableRows(page, 'Project Document Types').filter({ hasText: 'Shop Drawing' })).toContainText('Project');

  await expectTypeChoices(page, org, project, 'Second sheet.pdf', [...organisationTypes.filter((t) => t !== 'Drawing (Org)'), 'Shop Drawing (Project)']);

  // Without any status the upload page asks for settings; "Activate for Project" switches the organisation's on.
  await page.goto(`/${org}/${project}/tools/documents?section=statuses`);
  const statusSwitches = section(page, 'Organisation-level Document Statuses (available to all projects)');
  await statusSwitches.getByRole('button', { name: 'Deactivate All' }).click();
  await expect(page.getByText('All document statuses deactivated for this project')).toBeVisible();
  await expect(statusSwitches.getByRole('switch', { checked: true })).toHaveCount(0);
  await page.goto(`/${org}/${project}/documents/upload`);
  await expect(page.getByText('Before you can upload documents, you need to set up document types and statuses.')).toBeVisible();
  await page.getByRole('button', { name: 'Activate for Project' }).click();
  await expect(page.getByText('Document settings activated for this project')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Upload Documents' })).toBeVisible();
  // Every organisation entry is on again, the drawing type too.
  await expectTypeChoices(page, org, project, 'Third sheet.pdf', [...organisationTypes, 'Shop Drawing (Project)']);
});

test('a personal document is seen, downloaded and deleted by its owner and by no other member', async ({ page, browser }) => {
  await namedUser(page.request, 'Petra', 'Owner', 'personal');
  const org = await createOrganisation(page.request, uniqueName('Personal Builders'));

  await page.goto('/settings/account/documents');
  await expect(page.getByText('No personal documents yet')).toBeVisible();
  await expect(page.getByText('Upload your licenses, qualifications, and certificates')).toBeVisible();
  await page.getByLabel('Choose personal documents').setInputFiles([
    { name: 'White Card.pdf', mimeType: 'application/pdf', buffer: pdf('White card') },
    { name: 'First aid cert.pdf', mimeType: 'application/pdf', buffer: pdf('First aid') },
  ]);
  await expect(page.getByText('"First aid cert" uploaded')).toBeVisible();
  const docs = page.getByTestId('personal-document');
  await expect(docs).toHaveCount(2);
  await expect(docs.filter({ hasText: 'White Card' })).toContainText('License');
  await expect(docs.filter({ hasText: 'First aid cert' })).toContainText('Certificate');

  const downloading = page.waitForEvent('download');
  await docs.filter({ hasText: 'White Card' }).getByRole('button', { name: 'Download White Card' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('White Card.pdf');
  const saved = await download.createReadStream();
  const chunks: Buffer[] = [];
  for await (const chunk of saved) chunks.push(chunk as Buffer);
  expect(Buffer.concat(chunks).equals(pdf('White card'))).toBe(true);

  // Another member of the organisation sees none of them and cannot reach them.
  const listed = await page.request.get('/api/settings/account/personal-documents');
  const ids = ((await listed.json()).documents as { id: string }[]).map((d) => d.id);
  expect(ids).toHaveLength(2);
  const context = await browser.newContext();
  const email = await namedUser(context.request, 'Milo', 'Member', 'personal');
  const joined = await page.request.post(`/api/directory/organisations/${org}/users/add-or-create`, { data: { email, firstName: 'Milo' } });
  expect(joined.ok(), await joined.text()).toBe(true);
  const other = await context.newPage();
  await other.goto('/settings/account/documents');
  await expect(other.getByText('No personal documents yet')).toBeVisible();
  for (const id of ids) {
    expect((await context.request.get(`/api/settings/account/personal-documents/${id}/download`)).status()).toBe(404);
    // Sent as the app sends it (a JSON request), so that only the owner check can refuse it.
    expect((await context.request.delete(`/api/settings/account/personal-documents/${id}`, { data: {} })).status()).toBe(404);
  }
  await context.close();

  // The owner deletes one; the other stays.
  await docs.filter({ hasText: 'White Card' }).getByRole('button', { name: 'Delete White Card' }).click();
  await page.getByRole('dialog', { name: 'Confirm Delete' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('"White Card" deleted')).toBeVisible();
  await expect(docs).toHaveCount(1);
  await page.reload();
  await expect(docs).toHaveText([/First aid cert/]);
});
