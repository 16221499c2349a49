import { expect, test, type Page } from '@playwright/test';
import { createVerifiedAccount } from './auth-accounts';
import { pdfOf } from './pdf-files';

// Reading a drawing's title block on the upload page against the real service: "AI Complete" fills the
// fields the user has not typed from the sheet's title block, the number check follows, and the registered
// drawing is found in the register by its number, its status and its author.

/** A one-page A3 drawing sheet whose title block (bottom right) labels its number, revision, date and title. */
function drawingSheet(f: { number: string; title: string; revision: string; date: string; note: string }): Buffer {
  const line = (x: number, y: number, size: number, text: string) => `BT /F1 ${size} Tf ${x} ${y} Td (${text}) Tj ET\n`;
  const content =
    '0.5 w 20 20 1151 802 re S 830 20 341 150 re S\n' +
    line(40, 790, 10, f.note) +
    line(838, 155, 9, 'TITLE') + line(838, 130, 14, f.title) +
    line(838, 88, 9, 'SCALE: 1:100 @ A3') +
    line(838, 65, 9, 'DWG No') + line(838, 40, 16, f.number) +
    line(1008, 65, 9, 'REV') + line(1008, 40, 16, f.revision) +
    line(1060, 65, 9, 'DATE') + line(1060, 42, 10, f.date);
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1191 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  return pdfOf(objects);
}

interface Project {
  org: string;
  project: string;
  catalogue: Record<'documentTypes' | 'documentStatuses' | 'documentDisciplines', { id: string; name: string }[]>;
}

/** A new account named Priya Raman with an organisation, a project and the project's default document settings. */
async function projectWithSettings(page: Page): Promise<Project> {
  await createVerifiedAccount(page.request);
  expect((await page.request.post('/api/settings/profile', { data: { firstName: 'Priya', lastName: 'Raman' } })).ok()).toBe(true);
  const org = await page.request.post('/api/organisations', { data: { name: `Northbridge ${Date.now()}`, countryCode: 'AU' } });
  expect(org.ok(), await org.text()).toBe(true);
  const organisationId = (await org.json()).organisationId as string;
  const prj = await page.request.post('/api/add-project', { data: { name: 'Harbour Tower', organisationId } });
  expect(prj.ok(), await prj.text()).toBe(true);
  const projectId = (await prj.json()).projectId as string;
  for (const kind of ['document-types', 'document-statuses', 'document-disciplines'])
    expect((await page.request.post(`/api/projects/${projectId}/documents/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const upload = await (await page.request.get(`/api/project/${organisationId}/${projectId}/documents/upload`)).json();
  return { org: organisationId, project: projectId, catalogue: upload };
}

/** A drawing stored and registered through the service, as another upload of the same person. */
async function registeredThroughService(page: Page, p: Project, number: string, title: string, status: string) {
  const key = `documents/${Date.now().toString(36)}-${number}.pdf`;
  const stored = await page.request.post(`/api/files/storage?key=${encodeURIComponent(key)}&projectId=${p.project}&organisationId=${p.org}`, {
    multipart: { file: { name: `${number}.pdf`, mimeType: 'application/pdf', buffer: drawingSheet({ number, title, revision: '1', date: '2026-01-10', note: '' }) } },
  });
  expect(stored.ok(), await stored.text()).toBe(true);
  const statusId = p.catalogue.documentStatuses.find((s) => s.name === status)!.id;
  const created = await page.request.post('/api/documents/register/create', {
    data: { documentId: (await stored.json()).documentId, documentNumber: number, title, revision: '1', statusId, discipline: 'Structural', organisationId: p.org, registered: true },
  });
  expect(created.ok(), await created.text()).toBe(true);
}

const item = (page: Page, name: string) => page.getByTestId('upload-item').filter({ hasText: name });
const details = (page: Page) => page.getByRole('region', { name: 'Document details' });
const selectedLabel = (page: Page, label: string) => details(page).getByLabel(label).evaluate((s: HTMLSelectElement) => s.selectedOptions[0]?.textContent?.trim() ?? '');

test('AI Complete fills a drawing from its title block, and the register finds it by number, status and author', async ({ page }) => {
  const p = await projectWithSettings(page);
  await registeredThroughService(page, p, 'S-300', 'Footing Plan', 'Approved');

  await page.goto(`/${p.org}/${p.project}/documents/upload`);
  // The file's name says nothing of the drawing: the fields come from its title block.
  await page.getByLabel('Choose files to upload').setInputFiles({
    name: 'scan-0042.pdf',
    mimeType: 'application/pdf',
    buffer: drawingSheet({ number: 'A-201', title: 'Level 2 Floor Plan', revision: 'B', date: '2026-03-12', note: 'GENERAL NOTES: DO NOT SCALE FROM THIS DRAWING' }),
  });
  await expect(item(page, 'scan-0042.pdf')).toContainText('Uploaded');
  const panel = details(page);
  await expect(panel.getByLabel('Doc Number')).toHaveValue(/^DOC-/);

  // What the user typed before processing stays.
  await panel.getByLabel('Notes').fill('Checked against the architect\'s set');
  await panel.getByLabel('Revision', { exact: true }).fill('B1');

  await item(page, 'scan-0042.pdf').getByRole('checkbox').check();
  await page.getByRole('button', { name: 'AI Complete' }).click();
  await expect(item(page, 'scan-0042.pdf')).toContainText('Check');
  await expect(page.getByText('Successfully processed scan-0042.pdf')).toBeVisible();

  await expect(panel.getByLabel('Doc Number')).toHaveValue('A-201');
  await expect(panel.getByLabel('Title')).toHaveValue('Level 2 Floor Plan');
  await expect(panel.getByLabel('Revision Date')).toHaveValue('2026-03-12');
  await expect(panel.getByLabel('Revision', { exact: true })).toHaveValue('B1');
  await expect(panel.getByLabel('Notes')).toHaveValue('Checked against the architect\'s set');
  await expect.poll(() => selectedLabel(page, 'Discipline')).toBe('Architecture (Project)');
  await expect.poll(() => selectedLabel(page, 'Type')).toBe('Drawing (Project)');
  // The first status that reads like a review or approval step.
  await expect.poll(() => selectedLabel(page, 'Status')).toBe('For Approval (Project)');
  // The number check runs on the extracted number.
  await expect(panel.getByTestId('number-badge')).toHaveText('New');
  await expect(page.getByTestId('register-hint')).toContainText('1 needs review');

  await panel.getByLabel('Revision', { exact: true }).fill('B');
  await panel.getByRole('button', { name: 'Save' }).click();
  await expect(item(page, 'scan-0042.pdf')).toContainText('Ready');
  await page.getByRole('button', { name: 'Register (1)' }).click();
  await page.getByRole('dialog', { name: 'Documents Registered Successfully' }).getByRole('button', { name: 'View Document Register' }).click();

  // In the register under its number and discipline.
  await expect(page).toHaveURL(new RegExp(`/${p.org}/${p.project}/documents/register`));
  const row = (number: string) => page.locator('tbody tr').filter({ has: page.getByRole('link', { name: number, exact: true }) });
  await expect(row('A-201')).toContainText('Level 2 Floor Plan');
  await expect(row('A-201')).toContainText('For Approval');
  await expect(page.getByTestId('group-row').filter({ hasText: 'Architecture' })).toBeVisible();
  await expect(row('S-300')).toBeVisible();

  // The search matches the number, the status and the author, not only the name.
  await page.getByTestId('data-table').getByRole('button', { name: 'Search', exact: true }).click();
  const search = page.getByRole('searchbox', { name: 'Search' });
  for (const [text, shown, hidden] of [
    ['a-201', ['A-201'], ['S-300']],
    ['approved', ['S-300'], ['A-201']],
    ['Priya Raman', ['A-201', 'S-300'], []],
    ['level 2', ['A-201'], ['S-300']],
  ] as const) {
    await search.fill(text);
    for (const n of shown) await expect(row(n), `${text} shows ${n}`).toBeVisible();
    for (const n of hidden) await expect(row(n), `${text} hides ${n}`).toHaveCount(0);
  }

  // What the service keeps: the fields as saved from the title block.
  const data = await (await page.request.get(`/api/project/${p.org}/${p.project}/documents/register`)).json();
  const kept = data.documents.allDocuments.find((r: { documentNumber: string; isOlderRevision: boolean }) => r.documentNumber === 'A-201' && !r.isOlderRevision);
  expect(kept).toMatchObject({ documentName: 'Level 2 Floor Plan', revision: 'B', discipline: 'Architecture', type: 'Drawing', status: 'For Approval', notes: 'Checked against the architect\'s set' });
  expect(kept.revisionDate.slice(0, 10)).toBe('2026-03-12');
});

test('a second revision of a registered drawing is matched to its chain and inherits its catalogue choices', async ({ page }) => {
  const p = await projectWithSettings(page);
  await registeredThroughService(page, p, 'S-300', 'Footing Plan', 'Approved');

  await page.goto(`/${p.org}/${p.project}/documents/upload`);
  await page.getByLabel('Choose files to upload').setInputFiles([
    { name: 'footing-rev2.pdf', mimeType: 'application/pdf', buffer: drawingSheet({ number: 'S-300', title: 'Footing Plan', revision: '2', date: '2026-04-02', note: '' }) },
    { name: 'scanned.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n% a scan the service cannot read\n', 'latin1') },
  ]);
  await expect(item(page, 'footing-rev2.pdf')).toContainText('Uploaded');
  await expect(item(page, 'scanned.pdf')).toContainText('Uploaded');
  await item(page, 'footing-rev2.pdf').getByRole('checkbox').check();
  await item(page, 'scanned.pdf').getByRole('checkbox').check();
  await page.getByRole('button', { name: 'AI Complete' }).click();

  await expect(page.getByText('Matched existing document S-300 (Rev 1)')).toBeVisible();
  await expect(page.getByText('All 2 documents processed successfully')).toBeVisible();
  await expect(item(page, 'footing-rev2.pdf')).toContainText('Check');
  // A file without a readable text layer is processed too, with nothing read.
  await expect(item(page, 'scanned.pdf')).toContainText('Check');

  await item(page, 'footing-rev2.pdf').getByRole('button').click();
  const panel = details(page);
  await expect(panel.getByLabel('Doc Number')).toHaveValue('S-300');
  await expect(panel.getByLabel('Revision', { exact: true })).toHaveValue('2');
  await expect.poll(() => selectedLabel(page, 'Status')).toBe('Approved (Project)');
  await expect.poll(() => selectedLabel(page, 'Discipline')).toBe('Structural (Project)');
  await expect(panel.getByTestId('number-badge')).toHaveText('Rev 1');

  await item(page, 'scanned.pdf').getByRole('button').click();
  await expect(panel.getByLabel('Doc Number')).toHaveValue(/^DOC-/);
  await expect(panel.getByLabel('Title')).toHaveValue('scanned.pdf');
});
