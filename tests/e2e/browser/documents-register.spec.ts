import fs from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import { createVerifiedAccount } from './auth-accounts';
import { pdf } from './pdf-files';

// The document register against the real service: the settings gate, a batch of two drawings uploaded,
// described, checked for duplicate numbers and registered; the register grouped by discipline; a new
// revision from the document page; bulk supersede; mark obsolete; and what the service keeps.

async function projectOfNewAccount(page: Page): Promise<{ org: string; project: string }> {
  const email = await createVerifiedAccount(page.request);
  const org = await page.request.post('/api/organisations', { data: { name: `Docs ${email}`, countryCode: 'AU' } });
  expect(org.ok(), await org.text()).toBe(true);
  const organisationId = (await org.json()).organisationId as string;
  const prj = await page.request.post('/api/add-project', { data: { name: 'Depot', organisationId } });
  expect(prj.ok(), await prj.text()).toBe(true);
  return { org: organisationId, project: (await prj.json()).projectId as string };
}

const item = (page: Page, name: string) => page.getByTestId('upload-item').filter({ hasText: name });
const details = (page: Page) => page.getByRole('region', { name: 'Document details' });

/** Failed API replies of the page, kept so that a save that does not stick names its cause. */
const failedReplies = new WeakMap<Page, string[]>();
function watchReplies(page: Page) {
  const failed: string[] = [];
  failedReplies.set(page, failed);
  page.on('response', (r) => {
    if (r.status() >= 400 && r.url().includes('/api/')) failed.push(`${r.request().method()} ${new URL(r.url()).pathname} → ${r.status()}`);
  });
}

/** Waits for the saved item to read "Ready"; otherwise fails with the failed replies and the toasts shown. */
async function expectReady(page: Page, name: string) {
  try {
    await expect(item(page, name)).toContainText('Ready');
  } catch (e) {
    const toasts = await page.locator('[data-sonner-toast]').allTextContents();
    throw new Error(`${(e as Error).message}\nfailed replies: ${JSON.stringify(failedReplies.get(page) ?? [])}\ntoasts: ${JSON.stringify(toasts)}`);
  }
}

/** Describes the shown item of the batch and saves it. */
async function describe(page: Page, name: string, fields: { number: string; revision: string; discipline: string; status: string }) {
  await item(page, name).getByRole('button').click();
  const panel = details(page);
  await expect(panel).toContainText(name);
  await panel.getByLabel('Doc Number').fill(fields.number);
  await panel.getByLabel('Revision', { exact: true }).fill(fields.revision);
  await panel.getByLabel('Discipline').selectOption({ label: `${fields.discipline} (Project)` });
  await panel.getByLabel('Status').selectOption({ label: `${fields.status} (Project)` });
  await panel.getByRole('button', { name: 'Save' }).click();
  await expectReady(page, name);
}

/** The register's data rows (group rows left out) as number → revision. */
async function registerRows(page: Page): Promise<Record<string, string>> {
  const table = page.getByTestId('data-table').locator('table');
  return table.evaluate((t) => {
    const headings = [...t.querySelectorAll('thead th')].map((th) => th.textContent!.replace(/[↑↓↕]/g, '').trim());
    const n = headings.indexOf('Document Number'), r = headings.indexOf('Revision');
    const out: Record<string, string> = {};
    for (const tr of t.querySelectorAll('tbody tr:not([data-testid="group-row"])')) {
      if (tr.children.length !== headings.length) continue;
      const number = (tr.children[n].querySelector('a')?.textContent ?? '').trim();
      const revision = (tr.children[r].querySelector('button')?.textContent ?? '').trim();
      out[`${number}${tr.textContent!.includes('Old') ? ' (old)' : ''}`] = revision;
    }
    return out;
  });
}

test('two drawings are uploaded, described, registered by discipline, revised, superseded, bulk edited and marked obsolete', async ({ page }) => {
  watchReplies(page);
  const { org, project } = await projectOfNewAccount(page);

  // Without document settings the upload page offers the defaults first.
  await page.goto(`/${org}/${project}/documents/upload`);
  await expect(page.getByText('Before you can upload documents, you need to set up document types and statuses.')).toBeVisible();
  await page.getByRole('button', { name: 'Create Defaults' }).click();
  await expect(page.getByText('Document settings created for this project')).toBeVisible();

  await page.getByLabel('Choose files to upload').setInputFiles([
    { name: 'Ground floor plan.pdf', mimeType: 'application/pdf', buffer: pdf('A-101 Ground floor plan') },
    { name: 'Footing details.pdf', mimeType: 'application/pdf', buffer: pdf('S-201 Footing details') },
  ]);
  await expect(item(page, 'Ground floor plan.pdf')).toContainText('Uploaded');
  await expect(item(page, 'Footing details.pdf')).toContainText('Uploaded');

  await describe(page, 'Ground floor plan.pdf', { number: 'A-101', revision: 'A', discipline: 'Architecture', status: 'For Review' });
  await expect(details(page).getByTestId('number-badge')).toHaveText('New');

  // The same number twice in the batch blocks registration until one is changed.
  await describe(page, 'Footing details.pdf', { number: 'A-101', revision: '1', discipline: 'Structural', status: 'For Construction' });
  await expect(page.getByRole('alert')).toContainText('1 duplicate Doc Number in this upload batch');
  await expect(page.getByRole('alert')).toContainText('"A-101" (2 files)');
  await expect(details(page).getByTestId('number-badge')).toHaveText('Duplicate');
  await describe(page, 'Footing details.pdf', { number: 'S-201', revision: '1', discipline: 'Structural', status: 'For Construction' });
  await expect(page.getByRole('alert')).toHaveCount(0);

  await item(page, 'Ground floor plan.pdf').getByRole('checkbox').check();
  await item(page, 'Footing details.pdf').getByRole('checkbox').check();
  await expect(page.getByTestId('register-hint')).toHaveText('All 2 documents are ready for registration');
  await page.getByRole('button', { name: 'Register (2)' }).click();
  const done = page.getByRole('dialog', { name: 'Documents Registered Successfully' });
  await expect(done).toBeVisible();
  await done.getByRole('button', { name: 'View Document Register' }).click();

  // The register groups the drawings by discipline.
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/documents/register`));
  const groups = page.getByTestId('group-row');
  await expect(groups).toHaveCount(2);
  await expect(groups.nth(0)).toContainText('Architecture');
  await expect(groups.nth(1)).toContainText('Structural');
  await expect.poll(() => registerRows(page)).toEqual({ 'A-101': 'A', 'S-201': '1' });

  // A new revision from the document page: the upload page comes prefilled and the number check finds the chain.
  await page.getByRole('link', { name: 'A-101', exact: true }).click();
  await expect(page.getByRole('heading', { name: /A-101/ })).toBeVisible();
  await page.getByRole('button', { name: 'Upload New Revision' }).click();
  await page.getByLabel('Choose the revision file').setInputFiles({ name: 'Ground floor plan B.pdf', mimeType: 'application/pdf', buffer: pdf('A-101 rev B') });
  await page.getByRole('button', { name: 'Proceed to Upload' }).click();
  await expect(page).toHaveURL(/mode=revision/);
  await expect(item(page, 'Ground floor plan B.pdf')).toContainText(/Unsaved|Uploaded/);
  const panel = details(page);
  await expect(panel.getByLabel('Doc Number')).toHaveValue('A-101');
  await expect(panel.getByTestId('number-badge')).toHaveText('Rev A');
  await panel.getByLabel('Revision', { exact: true }).fill('B');
  await panel.getByRole('button', { name: 'Save' }).click();
  await expectReady(page, 'Ground floor plan B.pdf');
  await page.getByRole('button', { name: 'Register (1)' }).click();
  await page.getByRole('dialog', { name: 'Documents Registered Successfully' }).getByRole('button', { name: 'View Document Register' }).click();
  await expect.poll(() => registerRows(page)).toEqual({ 'A-101': 'B', 'S-201': '1' });
  await page.getByRole('button', { name: 'Show Document History' }).click();
  await expect.poll(() => registerRows(page)).toEqual({ 'A-101 (old)': 'A', 'A-101': 'B', 'S-201': '1' });
  await page.getByRole('button', { name: 'Hide Document History' }).click();

  // Bulk supersede proposes the next revision label and registers the new file on the chain.
  const s201 = page.locator('tbody tr').filter({ has: page.getByRole('link', { name: 'S-201', exact: true }) });
  await s201.getByRole('checkbox', { name: 'Select row' }).check();
  await page.getByRole('button', { name: 'Bulk Supersede' }).click();
  const supersede = page.getByRole('dialog', { name: 'Bulk Supersede Documents' });
  await expect(supersede.getByLabel('New revision of S-201')).toHaveValue('2');
  await supersede.getByLabel('File for S-201').setInputFiles({ name: 'Footing details 2.pdf', mimeType: 'application/pdf', buffer: pdf('S-201 rev 2') });
  await supersede.getByRole('button', { name: 'Supersede Documents' }).click();
  await expect(page.getByText('Successfully superseded 1 document(s)')).toBeVisible();
  await expect(page).toHaveURL(/success=superseded/);
  await expect.poll(() => registerRows(page)).toEqual({ 'A-101': 'B', 'S-201': '2' });

  // Bulk edit sets the status chosen on both documents and keeps the rest.
  for (const number of ['A-101', 'S-201'])
    await page.locator('tbody tr').filter({ has: page.getByRole('link', { name: number, exact: true }) }).getByRole('checkbox', { name: 'Select row' }).check();
  await page.getByRole('button', { name: 'Bulk Edit' }).click();
  const edit = page.getByRole('dialog', { name: 'Bulk Edit Documents' });
  await edit.getByLabel('Status').selectOption({ label: 'Approved' });
  await edit.getByRole('button', { name: 'Update 2 Documents' }).click();
  await expect(page.getByText('Documents updated successfully')).toBeVisible();
  for (const number of ['A-101', 'S-201'])
    await expect(page.locator('tbody tr').filter({ has: page.getByRole('link', { name: number, exact: true }) })).toContainText('Approved');
  await expect.poll(() => registerRows(page)).toEqual({ 'A-101': 'B', 'S-201': '2' });

  // Mark obsolete keeps the document in the register with its badge.
  const a101 = page.locator('tbody tr').filter({ has: page.getByRole('link', { name: 'A-101', exact: true }) });
  await a101.getByRole('button', { name: 'Mark Obsolete' }).click();
  await expect(page.getByText('Marked 1 document as obsolete')).toBeVisible();
  await expect(a101.getByText('Obsolete', { exact: true })).toBeVisible();

  // The register's export holds the rows as shown.
  const exporting = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'CSV' }).click();
  const csv = fs.readFileSync((await (await exporting).path())!, 'utf8');
  const lines = csv.trim().split(/\r?\n/);
  expect(lines[0]).toContain('Document Number');
  expect(lines.find((l) => l.includes('A-101'))).toMatch(/,B,/);
  expect(lines.find((l) => l.includes('S-201'))).toMatch(/,2,/);

  // The tile view shows each latest revision with its thumbnail, grouped on demand.
  await page.getByRole('button', { name: 'Tile View' }).click();
  const tiles = page.getByTestId('document-tile');
  await expect(tiles).toHaveCount(2);
  await expect(tiles.filter({ hasText: 'A-101' })).toContainText('B');
  await expect.poll(() => tiles.first().locator('img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
  await page.getByLabel('Group tiles by').selectOption({ label: 'Discipline' });
  await expect(page.getByTestId('tile-group')).toHaveText([/Architecture\s*1 document/, /Structural\s*1 document/]);
  await page.getByRole('button', { name: 'List View' }).click();

  // What the service keeps: two chains, the latest of each listed, every revision kept in order.
  const data = await (await page.request.get(`/api/project/${org}/${project}/documents/register`)).json();
  type Row = { documentNumber: string; discipline: string; revision: string; isOlderRevision: boolean };
  const rows: Row[] = data.documents.allDocuments;
  const chain = (n: string) => rows.filter((r) => r.documentNumber === n).map((r) => r.revision);
  expect(chain('A-101')).toEqual(['A', 'B']);
  expect(chain('S-201')).toEqual(['1', '2']);
  expect(rows.filter((r) => !r.isOlderRevision).map((r) => `${r.documentNumber} ${r.discipline}`).sort()).toEqual([
    'A-101 Architecture',
    'S-201 Structural',
  ]);
  const temp = await (await page.request.get(`/api/project/${org}/${project}/documents/temp`)).json();
  expect(temp.data).toEqual([]);
});

test('cancelling an upload batch deletes the files it stored', async ({ page }) => {
  const { org, project } = await projectOfNewAccount(page);
  for (const kind of ['document-types', 'document-statuses', 'document-disciplines'])
    expect((await page.request.post(`/api/projects/${project}/documents/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  await page.goto(`/${org}/${project}/documents/upload`);
  await page.getByLabel('Choose files to upload').setInputFiles({ name: 'Scratch.pdf', mimeType: 'application/pdf', buffer: pdf('Scratch') });
  await expect(item(page, 'Scratch.pdf')).toContainText('Uploaded');
  const listed = async () => (await (await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`)).json()).documents.length;
  expect(await listed()).toBe(1);

  await page.getByRole('button', { name: 'Cancel', exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`/documents/register`));
  await expect.poll(listed).toBe(0);
  const temp = await (await page.request.get(`/api/project/${org}/${project}/documents/temp`)).json();
  expect(temp.data).toEqual([]);
});

test('a multi-page PDF is split into one document per page, or kept whole', async ({ page }) => {
  const { org, project } = await projectOfNewAccount(page);
  for (const kind of ['document-types', 'document-statuses', 'document-disciplines'])
    expect((await page.request.post(`/api/projects/${project}/documents/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  await page.goto(`/${org}/${project}/documents/upload`);

  await page.getByLabel('Choose files to upload').setInputFiles([
    { name: 'Set.pdf', mimeType: 'application/pdf', buffer: pdf('Sheet one', 'Sheet two', 'Sheet three') },
    { name: 'Single.pdf', mimeType: 'application/pdf', buffer: pdf('Alone') },
  ]);
  const ask = page.getByRole('dialog', { name: 'Split Multi-Page PDFs?' });
  await expect(ask).toContainText('"Set.pdf" has 3 pages. Split it into 3 individual documents, or keep as a single combined PDF?');
  await ask.getByRole('button', { name: 'Split into Individual Pages' }).click();
  const items = page.getByTestId('upload-item');
  await expect(items).toHaveCount(4);
  for (const name of ['Set_page_1.pdf', 'Set_page_2.pdf', 'Set_page_3.pdf', 'Single.pdf']) await expect(item(page, name)).toContainText('Uploaded');
  // Each part the service stored is a one-page PDF.
  const listed = await (await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`)).json();
  const part = listed.documents.find((d: { fileName: string }) => d.fileName === 'Set_page_2.pdf');
  const bytes = (await (await page.request.get(`/api/files/storage/${part.storageKey}`)).body()).toString('latin1');
  expect(bytes.match(/\/Type\s*\/Page\b/g)).toHaveLength(1);

  // Kept whole, the file is one document.
  await page.getByLabel('Choose files to upload').setInputFiles({ name: 'Bundle.pdf', mimeType: 'application/pdf', buffer: pdf('a', 'b') });
  await ask.getByRole('button', { name: 'Keep as Combined PDFs' }).click();
  await expect(item(page, 'Bundle.pdf')).toContainText('Uploaded');
  await expect(items).toHaveCount(5);
});
