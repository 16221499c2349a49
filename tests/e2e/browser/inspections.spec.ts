import { execFileSync } from 'node:child_process';
import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';
import { ok, prePourTemplate } from './inspections-helpers';

// Inspections as site people run them: a template of every answer type, an inspection started from it,
// answered item by item (on a desk and in a phone-sized window), completed and closed with drawn
// signatures, and the PDF report read back.

/** A small PNG photo (a 1×1 pixel). */
const PHOTO = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

/** Draws a stroke across the signature pad of the open dialog. */
async function signPad(page: Page) {
  const pad = page.getByRole('dialog').getByRole('img', { name: 'Signature' });
  const box = (await pad.boundingBox())!;
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  for (let x = 40; x < box.width - 20; x += 30) await page.mouse.move(box.x + x, box.y + box.height / 2 + (x % 60 === 0 ? 15 : -15));
  await page.mouse.up();
  await expect(pad).toHaveAttribute('data-signed', 'true');
}

/** Answers every item of the template as the page offers it, waiting for each to be saved. */
async function answerAll(page: Page) {
  const item = (label: string) => page.getByRole('article', { name: label });
  await item('Formwork clean').getByRole('button', { name: 'Pass' }).click();
  await expect(item('Formwork clean').getByRole('button', { name: 'Pass' })).toHaveAttribute('aria-pressed', 'true');
  await expect(item('Formwork clean')).toHaveAttribute('data-saved', 'true');
  await item('Edge height (mm)').getByLabel('Edge height (mm) answer').fill('150');
  await expect(item('Edge height (mm)')).toHaveAttribute('data-saved', 'true');
  await item('Pour date').getByLabel('Pour date answer').fill('2026-03-16');
  await expect(item('Pour date')).toHaveAttribute('data-saved', 'true');
  await item('Concrete grade').getByLabel('Concrete grade answer').selectOption('N40');
  await expect(item('Concrete grade')).toHaveAttribute('data-saved', 'true');
}

test('template to inspection: answered, photographed, completed and closed with signatures, and the PDF read back', async ({ page }) => {
  await namedUser(page.request, 'Ivy', 'Inspector', 'insp');
  const org = await createOrganisation(page.request, uniqueName('Inspect Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await prePourTemplate(page.request, org, project);
  await ok(await page.request.post(`/api/project/${org}/${project}/locations`, { data: { name: 'Level 1' } }));

  // Started ad hoc from the register; the name follows the template and location.
  await page.goto(`/${org}/${project}/inspections/register`);
  await expect(page.getByRole('heading', { name: 'All Inspections' })).toBeVisible();
  await page.getByRole('button', { name: 'Start Inspection' }).click();
  const start = page.getByRole('dialog', { name: 'Start ad-hoc inspection' });
  await start.getByLabel('Template').selectOption({ label: 'Pre-pour' });
  await start.getByLabel('Location').selectOption({ label: 'Level 1' });
  await expect(start.getByLabel('Display name')).toHaveValue('Pre-pour — Level 1');
  await start.getByRole('button', { name: 'Start', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'Pre-pour — Level 1' })).toBeVisible();
  await expect(page.getByText('Inspection started with 5 items')).toBeVisible();

  // Completion waits for the required items.
  await expect(page.getByRole('button', { name: 'Complete Inspection' })).toBeDisabled();
  await expect(page.getByText('4 required items still incomplete')).toBeVisible();
  await answerAll(page);
  await expect(page.getByTestId('progress')).toHaveText('4/5 (80%)');

  // A photo through the files layer, and a note.
  const formwork = page.getByRole('article', { name: 'Formwork clean' });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), formwork.getByRole('button', { name: 'Add photos' }).click()]);
  await chooser.setFiles({ name: 'slab.png', mimeType: 'image/png', buffer: Buffer.from(PHOTO, 'base64') });
  await expect(page.getByText('Photo uploaded')).toBeVisible();
  await expect(formwork.getByRole('img', { name: 'slab.png' })).toBeVisible();
  await formwork.getByLabel('Formwork clean notes').fill('Release agent applied');
  await formwork.getByLabel('Formwork clean notes').blur();

  // Answers survive a reload: they were saved item by item.
  await page.reload();
  await expect(page.getByRole('article', { name: 'Concrete grade' }).getByLabel('Concrete grade answer')).toHaveValue('N40');
  await expect(page.getByRole('article', { name: 'Formwork clean' }).getByLabel('Formwork clean notes')).toHaveValue('Release agent applied');

  await page.getByRole('button', { name: 'Complete Inspection' }).click();
  const sign = page.getByRole('dialog', { name: 'Complete Inspection' });
  await expect(sign.getByRole('button', { name: 'Sign and complete' })).toBeDisabled();
  await signPad(page);
  await sign.getByRole('button', { name: 'Sign and complete' }).click();
  await expect(page.getByText('Inspection completed', { exact: true })).toBeVisible();
  // Completed: the answers are read-only.
  await expect(page.getByRole('article', { name: 'Formwork clean' }).getByRole('button', { name: 'Fail' })).toBeDisabled();

  await page.getByRole('button', { name: 'Close Inspection' }).click();
  await page.getByRole('dialog', { name: 'Close Inspection' }).getByLabel('Name').fill('Max Manager');
  await signPad(page);
  await page.getByRole('dialog', { name: 'Close Inspection' }).getByRole('button', { name: 'Sign and close' }).click();
  await expect(page.getByText('Inspection closed', { exact: true })).toBeVisible();
  await expect(page.getByRole('img', { name: 'Signature of Max Manager' })).toBeVisible();
  await expect(page.getByRole('img', { name: 'Signature of Ivy Inspector' })).toBeVisible();

  // The report: header, facts, sections with answers and notes, the photo, the signers, page numbers.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download PDF' }).click()]);
  expect(download.suggestedFilename()).toMatch(/^Pre_pour___Level_1_\d{4}-\d{2}-\d{2}\.pdf$/);
  const path = (await download.path())!;
  const text = execFileSync('pdftotext', ['-layout', path, '-']).toString();
  for (const expected of ['Harbour Tower', 'Inspect Co', 'Pre-pour — Level 1', 'Status: Closed', 'Inspector: Ivy Inspector', 'Location: Level 1',
    'Progress: 4/5 (80%)', 'Formwork', 'Formwork clean', 'Pass', 'Release agent applied', 'Edge height (mm)', '150', 'N40',
    'Completed by', 'Closed by', 'Max Manager', 'slab.png', 'Page 1 of']) expect(text, expected).toContain(expected);
  expect(text).not.toContain('(image unavailable)');
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path]).toString())![1]);
  expect(text).toContain(`Page ${pages} of ${pages}`);

  // In the register it is closed, with every required item answered.
  await page.goto(`/${org}/${project}/inspections/register`);
  const row = page.getByRole('row').filter({ hasText: 'Pre-pour — Level 1' });
  await expect(row).toContainText('Closed');
  await expect(row).toContainText('4/5');
});

test.describe('in a phone-sized window', () => {
  test.use({ viewport: { width: 390, height: 844 }, hasTouch: true });

  test('items are answered and the inspection completed with a signature', async ({ page }) => {
    await namedUser(page.request, 'Sam', 'Site', 'inspm');
    const org = await createOrganisation(page.request, uniqueName('Mobile Co'));
    const project = await createProject(page.request, org, uniqueName('Depot'));
    const template = await prePourTemplate(page.request, org, project);
    const started = await ok(await page.request.post(`/api/inspections/${org}/${project}/inspections`, { data: { templateId: template, locationId: null } }));
    await page.goto(`/${org}/${project}/inspections/${started.data.inspectionId}`);
    await expect(page.getByRole('heading', { name: 'Pre-pour' })).toBeVisible();
    // Nothing is wider than the window.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
    await answerAll(page);
    await page.getByRole('button', { name: 'Complete Inspection' }).click();
    await signPad(page);
    await page.getByRole('dialog', { name: 'Complete Inspection' }).getByRole('button', { name: 'Sign and complete' }).click();
    await expect(page.getByText('Inspection completed', { exact: true })).toBeVisible();
    const saved = await ok(await page.request.get(`/api/inspections/${org}/${project}/inspections/${started.data.inspectionId}`));
    expect(saved.inspection.status).toBe('completed');
    expect(saved.signatures[0].signerName).toBe('Sam Site');
  });
});

test('a worker who runs inspections completes one but cannot close or reopen it', async ({ page, browser }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'inspw');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const template = await prePourTemplate(page.request, org, project);
  const crew = await createProjectTemplate(page.request, project, 'Site crew', ['can_view_inspections', 'can_execute_inspections']);
  const inspection = (await ok(await page.request.post(`/api/inspections/${org}/${project}/inspections`, { data: { templateId: template, locationId: null } }))).data.inspectionId;

  const context = await browser.newContext();
  const worker = await context.newPage();
  const email = await namedUser(worker.request, 'Wes', 'Worker', 'inspw');
  // A partner opens the project through its own organisation's address.
  const partner = await createOrganisation(worker.request);
  joinAsPartner(project, partner, email, crew);
  await worker.goto(`/${partner}/${project}/inspections/${inspection}`);
  // The owner started it; the worker takes it over.
  await expect(worker.getByText('Inspector: Olive Owner')).toBeVisible();
  await worker.getByRole('button', { name: 'Take over' }).click();
  await expect(worker.getByText('Inspection taken over')).toBeVisible();
  await expect(worker.getByText('Inspector: Wes Worker')).toBeVisible();
  await expect(worker.getByRole('button', { name: 'Take over' })).toHaveCount(0);
  await answerAll(worker);
  // An item's activity names who answered what.
  const formwork = worker.getByRole('article', { name: 'Formwork clean' });
  await formwork.getByRole('button', { name: 'Activity' }).click();
  await expect(formwork.getByRole('region', { name: 'Formwork clean activity' })).toContainText('Wes Worker: result -> Pass');
  await worker.getByRole('button', { name: 'Complete Inspection' }).click();
  await signPad(worker);
  await worker.getByRole('dialog', { name: 'Complete Inspection' }).getByRole('button', { name: 'Sign and complete' }).click();
  await expect(worker.getByText('Inspection completed', { exact: true })).toBeVisible();
  await expect(worker.getByRole('listitem').filter({ hasText: 'Ready to close' })).toBeVisible();
  await expect(worker.getByRole('button', { name: 'Close Inspection' })).toHaveCount(0);
  await expect(worker.getByRole('button', { name: 'Reopen' })).toHaveCount(0);
  // The service refuses it too.
  const refused = await worker.request.patch(`/api/inspections/${partner}/${project}/inspections/${inspection}`, {
    data: { status: 'closed', signature: { signerName: 'Wes Worker', image: `data:image/png;base64,${PHOTO}` } },
  });
  expect(refused.status()).toBe(403);
  await context.close();

  // The owner, who manages inspections, closes it.
  await page.goto(`/${org}/${project}/inspections/${inspection}`);
  await page.getByRole('button', { name: 'Close Inspection' }).click();
  await signPad(page);
  await page.getByRole('dialog', { name: 'Close Inspection' }).getByRole('button', { name: 'Sign and close' }).click();
  await expect(page.getByText('Inspection closed', { exact: true })).toBeVisible();
});

test('an observation raised from a failed item holds closing back until it is closed, and the report lists it', async ({ page }) => {
  await namedUser(page.request, 'Oscar', 'Observer', 'inspo');
  const org = await createOrganisation(page.request, uniqueName('Observe Co'));
  const project = await createProject(page.request, org, uniqueName('Quay'));
  const template = await prePourTemplate(page.request, org, project);
  const inspection = (await ok(await page.request.post(`/api/inspections/${org}/${project}/inspections`, { data: { templateId: template, locationId: null } }))).data.inspectionId;
  await page.goto(`/${org}/${project}/inspections/${inspection}`);
  await answerAll(page);
  const formwork = page.getByRole('article', { name: 'Formwork clean' });
  // Only a failed item offers it.
  await expect(formwork.getByRole('button', { name: 'Raise Observation' })).toHaveCount(0);
  await formwork.getByRole('button', { name: 'Fail' }).click();
  await expect(formwork).toHaveAttribute('data-saved', 'true');
  await formwork.getByRole('button', { name: 'Raise Observation' }).click();
  const dialog = page.getByRole('dialog', { name: 'Raise Observation' });
  await expect(dialog.getByLabel('Priority')).toHaveValue('high');
  await dialog.getByRole('button', { name: 'Raise', exact: true }).click();
  await expect(dialog.getByText('Description is required')).toBeVisible();
  await dialog.getByLabel('Description').fill('Release agent missing on the east edge');
  await dialog.getByRole('button', { name: 'Raise', exact: true }).click();
  await expect(page.getByText('Observation OBS-1 raised')).toBeVisible();
  await expect(formwork.getByRole('list', { name: 'Formwork clean observations' })).toContainText('OBS-1 - Release agent missing on the east edge (open)');

  // Completed, it waits for the observation before it can close.
  await page.getByRole('button', { name: 'Complete Inspection' }).click();
  await signPad(page);
  await page.getByRole('dialog', { name: 'Complete Inspection' }).getByRole('button', { name: 'Sign and complete' }).click();
  await expect(page.getByText('Inspection completed', { exact: true })).toBeVisible();
  await expect(page.getByText('1 open observation(s) from this inspection must close before it can close.')).toBeVisible();
  await expect(page.getByRole('listitem').filter({ hasText: 'Awaiting observation closure' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Close Inspection' })).toHaveCount(0);
  // The page survives a reload with the observation on the item.
  await page.reload();
  await expect(formwork.getByRole('list', { name: 'Formwork clean observations' })).toContainText('OBS-1');
  await formwork.getByRole('button', { name: 'Close OBS-1' }).click();
  await expect(page.getByText('Observation closed')).toBeVisible();
  await expect(formwork.getByRole('list', { name: 'Formwork clean observations' })).toContainText('OBS-1 - Release agent missing on the east edge (closed)');
  await page.getByRole('button', { name: 'Close Inspection' }).click();
  await signPad(page);
  await page.getByRole('dialog', { name: 'Close Inspection' }).getByRole('button', { name: 'Sign and close' }).click();
  await expect(page.getByText('Inspection closed', { exact: true })).toBeVisible();

  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download PDF' }).click()]);
  const text = execFileSync('pdftotext', ['-layout', (await download.path())!, '-']).toString();
  expect(text).toContain('OBS-1 - Release agent missing on the east edge (closed)');
  expect(text).toContain('Status: Closed');
});
