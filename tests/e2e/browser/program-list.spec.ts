// The program list as a planner uses it: a program and a folder made, the program moved into the
// folder and found there, copied, a schedule imported from an XML file and its task count shown; and
// the demo project's cashflow exported as CSV with a row per item and the monthly difference last.
import { expect, test, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';
import { root, serviceBinary } from '../support/paths';
import { startService, type RunningService } from '../support/service';

const fixture = (name: string) => path.join(root, 'tests/fixtures/program-xml', name);

function programRow(page: Page, name: string) {
  return page.locator(`tr[data-program="${name}"]`);
}

test('make a program and a folder, move the program into the folder, copy it and import a schedule into it', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Planner', 'prog');
  const org = await createOrganisation(page.request, uniqueName('Program Co'));
  const project = await createProject(page.request, org, uniqueName('Depot'));

  await page.goto(`/${org}/${project}/program`);
  await expect(page.getByText('No programs yet')).toBeVisible();
  await expect(page.getByText('No sub-folders in this location')).toBeVisible();

  await page.getByRole('button', { name: 'New Program' }).click();
  await page.getByLabel('Name').fill('Main works');
  await page.getByLabel('Description').fill('Depot construction');
  await page.getByRole('button', { name: 'Create Program' }).click();
  await expect(page.getByText('Program created')).toBeVisible();
  await expect(programRow(page, 'Main works').getByTestId('task-count')).toHaveText('0 tasks');

  await page.getByRole('button', { name: 'New Folder' }).click();
  await page.getByLabel('Folder name').fill('Stage 1');
  await page.getByRole('button', { name: 'Create Folder' }).click();
  await expect(page.locator('[data-folder="Stage 1"]')).toBeVisible();

  // Moved: gone from the top level, found inside the folder under its breadcrumbs.
  await programRow(page, 'Main works').getByRole('button', { name: 'Move' }).click();
  const moveDialog = page.getByRole('dialog', { name: 'Move to folder' });
  await moveDialog.getByLabel('Destination').selectOption({ label: '— Stage 1' });
  await moveDialog.getByRole('button', { name: 'Move', exact: true }).click();
  await expect(programRow(page, 'Main works')).toHaveCount(0);
  await expect(page.locator('[data-folder="Stage 1"]')).toContainText('1 program');
  await page.locator('[data-folder="Stage 1"]').getByRole('link', { name: 'Stage 1' }).click();
  await expect(page.getByRole('heading', { name: 'Stage 1' })).toBeVisible();
  await expect(page.getByRole('navigation', { name: 'Breadcrumbs' })).toContainText('Programs');
  await expect(programRow(page, 'Main works')).toBeVisible();

  // A copy is named after the original.
  await programRow(page, 'Main works').getByRole('button', { name: 'Duplicate' }).click();
  await expect(programRow(page, 'Copy of Main works')).toBeVisible();

  // A file that is not XML is refused before anything is sent.
  await programRow(page, 'Main works').getByRole('button', { name: 'Import XML' }).click();
  const dialog = page.getByRole('dialog', { name: 'Import MS Project XML' });
  await dialog.getByLabel('XML file').setInputFiles({ name: 'plan.csv', mimeType: 'text/csv', buffer: Buffer.from('Task,Duration\n') });
  await expect(dialog.getByText('Please select an XML file (.xml)')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Import' })).toBeDisabled();
  // The schedule: four tasks and two links, counted on the list afterwards.
  await dialog.getByLabel('XML file').setInputFiles(fixture('layout-2003.xml'));
  await dialog.getByRole('button', { name: 'Import' }).click();
  await expect(page.getByText('Imported 4 tasks and 2 dependencies')).toBeVisible();
  await expect(programRow(page, 'Main works').getByTestId('task-count')).toHaveText('4 tasks');
  // Two days done and half a day half done, with a milestone: the completion weighs the tasks by duration.
  await expect(programRow(page, 'Main works').getByTestId('completion')).toHaveText('90%');

  // A second import needs the program's tasks replaced.
  await page.reload();
  await programRow(page, 'Main works').getByRole('button', { name: 'Import XML' }).click();
  await dialog.getByLabel('XML file').setInputFiles(fixture('layout-2019.xml'));
  await dialog.getByRole('button', { name: 'Import' }).click();
  await expect(dialog.getByText('Program has 4 existing tasks. Enable "Replace existing data" to proceed.')).toBeVisible();
  await dialog.getByLabel('Replace existing data').check();
  await dialog.getByRole('button', { name: 'Import' }).click();
  await expect(page.getByText('Imported 5 tasks and 2 dependencies')).toBeVisible();
  await expect(programRow(page, 'Main works').getByTestId('task-count')).toHaveText('5 tasks');
});

test.describe('the demo project', () => {
  let service: RunningService;
  test.beforeAll(async () => {
    service = await startService();
  });
  test.afterAll(() => service?.stop());

  test('the cashflow CSV has a row per item with its month sums and the monthly difference last', async ({ browser }) => {
    test.setTimeout(180_000);
    const printed = execFileSync(serviceBinary, ['seed-demo', '--data-dir', service.dataDir]).toString();
    const email = /e-mail: +(\S+)/.exec(printed)![1];
    const password = /password: +(\S+)/.exec(printed)![1];
    const context = await browser.newContext({ baseURL: service.origin, acceptDownloads: true });
    const page = await context.newPage();
    await page.goto('/auth');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.getByRole('button', { name: 'Log in' }).click();
    await expect(page).toHaveURL(/\/dashboard$/);

    const memberships = (await (await page.request.get('/api/organisations/user')).json()).data as { organisationId: string }[];
    let org = '', project = '';
    for (const m of memberships) {
      const layout = await (await page.request.get(`/api/organisation/${m.organisationId}/layout`)).json();
      const found = (layout.projects as { id: string; name: string }[]).find((p) => p.name === 'Harbourside Apartments');
      if (found) [org, project] = [m.organisationId, found.id];
    }
    expect(project).not.toBe('');
    const data = await (await page.request.get(`/api/program/${org}/${project}/cashflow`)).json();
    const items = data.items as { description: string; contractClassification: string; months: { month: string; projected: string }[] }[];
    expect(items.length).toBeGreaterThan(100);

    await page.goto(`/${org}/${project}/program/cashflow`);
    await expect(page.getByRole('heading', { name: 'Cashflow' })).toBeVisible();
    await expect(page.getByTestId('claims-note')).toBeVisible();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'CSV' }).click();
    expect((await download).suggestedFilename()).toBe('Cashflow.csv');
    const lines = fs.readFileSync((await (await download).path())!).toString('utf8').replace(/^\uFEFF/, '').split('\n');
    const months = [...new Set(data.allMonths as string[])].sort();
    expect(lines).toHaveLength(items.length + 2);
    const header = lines[0].slice(1, -1).split('","');
    expect(header.slice(0, 4)).toEqual(['Classification', 'Budget Code', 'Description', 'Task']);
    expect(header).toHaveLength(4 + months.length);

    // Each month of the difference row is the revenue less the cost of that month, to the cent.
    const cents = (t: string) => (t ? Math.round(Number(t) * 100) : 0);
    const difference = lines.at(-1)!.slice(1, -1).split('","');
    expect(difference.slice(0, 4)).toEqual(['Difference', '', 'Revenue – Cost', '']);
    months.forEach((m, k) => {
      const expected = items.reduce((s, i) => s + (i.contractClassification === 'revenue' ? 1 : -1) *
        cents(i.months.find((x) => x.month === m)?.projected ?? ''), 0);
      expect(cents(difference[4 + k]), m).toBe(expected);
    });
    // And the rows' month cells add up to the same.
    const body = lines.slice(1, -1).map((l) => l.slice(1, -1).split('","'));
    months.forEach((m, k) => {
      const sum = body.reduce((s, r) => s + (r[0] === 'Revenue' ? 1 : -1) * cents(r[4 + k]), 0);
      expect(sum, m).toBe(cents(difference[4 + k]));
    });
    await context.close();
  });
});
