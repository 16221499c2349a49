import { expect, test, type Page } from '@playwright/test';
import fs from 'node:fs';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// The project budget as a commercial manager keeps it: the budget template filled in and uploaded
// (a faulty file refused row by row with nothing written), a transfer between two codes changing both
// rows, their group and nothing in the totals but where the money went, and the lock refusing changes.

function budgetRow(page: Page, code: string) {
  return page.locator('tbody tr', { has: page.locator(`[data-code="${code}"]`) });
}

function groupRow(page: Page, title: string) {
  return page.getByTestId('group-row').filter({ hasText: title });
}

async function upload(page: Page, name: string, csv: string) {
  await page.getByRole('button', { name: 'Bulk Upload' }).click();
  await page.getByLabel('Budget template file').setInputFiles({ name, mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.getByRole('button', { name: 'Upload', exact: true }).click();
}

test('upload the filled budget template, transfer between two codes, lock the budget and see a change refused', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'bud');
  const org = await createOrganisation(page.request, uniqueName('Budget Co'));
  const project = await createProject(page.request, org, uniqueName('Tower'));
  for (const kind of ['cost-types', 'cost-codes']) {
    const res = await page.request.post(`/api/organisation/${org}/tools/budget-codes/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const activated = await page.request.post(`/api/projects/${project}/activate-templates/budget`, { data: {} });
  expect(activated.ok(), await activated.text()).toBe(true);

  await page.goto(`/${org}/${project}/contracts/budget`);
  await expect(page.getByRole('heading', { name: 'Budget', exact: true })).toBeVisible();
  await expect(page.getByText('No budget items yet.')).toBeVisible();

  // The shipped template, filled in: its header kept, the example row replaced.
  const template = await page.request.get('/templates/budget-bulk-upload-template.csv');
  expect(template.ok()).toBe(true);
  const [header, example] = (await template.text()).trim().split(/\r?\n/);
  expect(header).toBe('Budget Code,Description,Quantity,Unit,Rate');
  expect(example).toContain('Example-001');

  // A faulty file: every bad row named with its number, and nothing written.
  await upload(page, 'faulty.csv', `${header}\n01.10-SUB,Hoarding,1,item,185000\n99.99-SUB,Nowhere,1,item,5\n01.20-LAB,Site team,many,wk,9850\n`);
  const errors = page.getByTestId('upload-errors');
  await expect(errors).toContainText('Row 3: unknown budget code "99.99-SUB".');
  await expect(errors).toContainText('Row 4: Quantity must be a number, not "many".');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByText('No budget items yet.')).toBeVisible();

  const filled = [header, '01.10-SUB,Site establishment and hoarding,1,item,185000', '01.20-LAB,Site management team,64,wk,9850',
    '03.30-MAT,"Concrete, 40 MPa",1385,m3,318.75'].join('\n');
  await upload(page, 'budget.csv', `${filled}\n`);
  await expect(page.getByText('Imported 3 new and updated 0 budget items')).toBeVisible();
  const hoarding = budgetRow(page, '01.10-SUB');
  const site = budgetRow(page, '01.20-LAB');
  await expect(hoarding.getByTestId('cell-originalBudgetAmount')).toHaveText('$185,000');
  await expect(site.getByTestId('cell-originalBudgetAmount')).toHaveText('$630,400');
  // 1385 × 318.75 = 441,468.75, shown in whole dollars.
  await expect(budgetRow(page, '03.30-MAT').getByTestId('cell-originalBudgetAmount')).toHaveText('$441,469');
  await expect(groupRow(page, '01 Preliminaries').getByTestId('group-originalBudgetAmount')).toHaveText('$815,400');
  await expect(page.getByTestId('footer-originalBudgetAmount')).toHaveText('$1,256,869');
  await expect(page.getByTestId('footer-revisedBudget')).toHaveText('$1,256,869');

  // A transfer of nothing is refused before anything is sent.
  await page.getByRole('button', { name: 'Record transfer' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create Budget Modification' });
  await dialog.getByLabel('Source budget code').selectOption({ label: '01.20-LAB — Site management team' });
  await dialog.getByLabel('Destination budget code').selectOption({ label: '01.10-SUB — Site establishment and hoarding' });
  await dialog.getByLabel('Amount').fill('0');
  await dialog.getByRole('button', { name: 'Record transfer' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Transfer amount must be greater than zero.');
  await dialog.getByLabel('Amount').fill('12500.50');
  await dialog.getByLabel('Reference (Optional)').fill('MOD-001');
  await dialog.getByRole('button', { name: 'Record transfer' }).click();
  await expect(page.getByText('Budget modification recorded')).toBeVisible();

  // Both rows changed; the group and the footer keep their revised totals: the money only moved.
  await expect(site.getByTestId('cell-budgetModifications')).toHaveText('-$12,501');
  await expect(hoarding.getByTestId('cell-budgetModifications')).toHaveText('$12,501');
  await expect(hoarding.getByTestId('cell-revisedBudget')).toHaveText('$197,501');
  await expect(site.getByTestId('cell-revisedBudget')).toHaveText('$617,900');
  await expect(hoarding.getByTestId('cell-forecastToComplete')).toContainText('$197,501');
  await expect(page.getByTestId('footer-budgetModifications')).toHaveText('$0');
  await expect(page.getByTestId('footer-revisedBudget')).toHaveText('$1,256,869');
  await expect(groupRow(page, '01 Preliminaries').getByTestId('group-revisedBudget')).toHaveText('$815,400');

  // The history and modification sheet tell where the money went.
  await hoarding.getByTestId('cell-budgetModifications').click();
  await expect(page.getByRole('dialog', { name: 'Budget Modifications' })).toContainText('Moved from 01.20-LAB to 01.10-SUB');
  await page.keyboard.press('Escape');

  // Locked, the budget refuses a transfer on the service, with its reason, and nothing changes.
  await page.getByRole('switch', { name: 'Budget Locked' }).check();
  await expect(page.getByText('Budget locked', { exact: true })).toBeVisible();
  await page.getByRole('button', { name: 'Record transfer' }).click();
  await dialog.getByLabel('Source budget code').selectOption({ label: '01.10-SUB — Site establishment and hoarding' });
  await dialog.getByLabel('Destination budget code').selectOption({ label: '03.30-MAT — Concrete, 40 MPa' });
  await dialog.getByLabel('Amount').fill('100');
  await dialog.getByRole('button', { name: 'Record transfer' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('Budget is locked. Unlock the budget to record transfers.');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  // The original amount cannot be opened for editing while locked.
  await hoarding.getByTestId('cell-originalBudgetAmount').click();
  await expect(page.getByText('Unlock the budget to edit original amounts.')).toBeVisible();

  await page.reload();
  await expect(page.getByRole('switch', { name: 'Budget Locked' })).toBeChecked();
  await expect(budgetRow(page, '01.10-SUB').getByTestId('cell-budgetModifications')).toHaveText('$12,501');
  await expect(budgetRow(page, '03.30-MAT').getByTestId('cell-budgetModifications')).toHaveText('$0');
  await expect(page.getByTestId('footer-originalBudgetAmount')).toHaveText('$1,256,869');
});

// A project with the default cost codes and types switched on, its budget filled from `csv` rows.
async function budgetOf(page: Page, rows: string[]) {
  await namedUser(page.request, 'Robin', 'Estimator', 'bud');
  const org = await createOrganisation(page.request, uniqueName('Budget Co'));
  const project = await createProject(page.request, org, uniqueName('Tower'));
  for (const kind of ['cost-types', 'cost-codes']) {
    const res = await page.request.post(`/api/organisation/${org}/tools/budget-codes/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const activated = await page.request.post(`/api/projects/${project}/activate-templates/budget`, { data: {} });
  expect(activated.ok(), await activated.text()).toBe(true);
  await page.goto(`/${org}/${project}/contracts/budget`);
  await upload(page, 'budget.csv', `Budget Code,Description,Quantity,Unit,Rate\n${rows.join('\n')}\n`);
  await expect(page.getByText(`Imported ${rows.length} new and updated 0 budget ${rows.length === 1 ? 'item' : 'items'}`)).toBeVisible();
}

/** The table's drawn rows top to bottom: a group's title, or a row's budget code. */
function drawnRows(page: Page): Promise<string[]> {
  return page.locator('[data-testid="data-table"] tbody tr:not([aria-hidden])').evaluateAll((rows) =>
    rows.map((r) => r.querySelector('[data-code]')?.getAttribute('data-code') ?? `# ${r.querySelector('button span:nth-child(2)')?.textContent ?? ''}`));
}

test('a long budget scrolls as one list with rows of a level-1 code beside its groups, and exports what it shows', async ({ page }) => {
  // Every work package of the default codes as a subcontract ($1,000 to $34,000), and the preliminaries'
  // own project management, a row with no second level.
  const packages = ['01.10', '01.20', '01.30', '01.40', '01.50', '02.10', '02.20', '02.30', '02.40', '02.50', '03.10', '03.20',
    '03.30', '03.40', '03.50', '04.10', '04.20', '04.30', '04.40', '05.10', '05.20', '05.30', '05.40', '05.50', '06.10', '06.20',
    '06.30', '06.40', '06.50', '07.10', '07.20', '07.30', '07.40'];
  await budgetOf(page, [...packages.map((code, i) => `${code}-SUB,Package ${code},1,item,${(i + 1) * 1000}`), '01-LAB,"Project management, head office",2,item,1000.50']);

  // One list, no pages; the level-1 code's own row sits in its group beside the sub-groups, in no group of its own.
  await expect(page.getByText('Rows per page')).toHaveCount(0);
  // The imported rows replace the empty table once the budget is read again.
  await expect.poll(async () => (await drawnRows(page)).slice(0, 4)).toEqual(['# 01 Preliminaries', '01-LAB', '# 01.10 Site establishment', '01.10-SUB']);
  const top = await drawnRows(page);
  expect(top.filter((r) => r === '# ' || r.includes('undefined') || r === '# —')).toEqual([]);
  // Rows far down are drawn once scrolled to; the totals count every row all along.
  await expect(page.locator('[data-code="07.40-SUB"]')).toHaveCount(0);
  const total = '$563,001'; // 1,000 × (1 + … + 33) + 2 × 1,000.50
  await expect(page.getByTestId('footer-originalBudgetAmount')).toHaveText(total);
  await page.getByTestId('data-table-rows').evaluate((box) => box.scrollTo(0, box.scrollHeight));
  await expect(budgetRow(page, '07.40-SUB').getByTestId('cell-originalBudgetAmount')).toHaveText('$33,000');
  await expect(groupRow(page, '07 Fit-out').getByTestId('group-originalBudgetAmount')).toHaveText('$126,000');
  await expect(page.locator('[data-code="01-LAB"]')).toHaveCount(0);
  await expect(page.getByTestId('footer-originalBudgetAmount')).toHaveText(total);

  // The export writes every row once with its code and description and exact amounts, groups left out.
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'CSV' }).click();
  const lines = fs.readFileSync((await (await download).path())!).subarray(3).toString('utf8').split('\n');
  expect(lines[0]).toBe('Description,Original Budget Amount,Budget Modifications,Approved HCV\'s,Revised Budget,Committed Costs,' +
    'Actual Costs to Date,Pending VAR\'s,Direct Costs,Forecast to Complete,Forecast Final Cost,Gain/Loss,Notes');
  expect(lines).toHaveLength(packages.length + 2);
  expect(lines[1]).toBe('"01-LAB — Project management, head office",2001.00,0.00,0.00,2001.00,0.00,0.00,0.00,0.00,2001.00,2001.00,0.00,');
  expect(lines).toContain('07.40-SUB — Package 07.40,33000.00,0.00,0.00,33000.00,0.00,0.00,0.00,0.00,33000.00,33000.00,0.00,');
});

test('original line items reorder by their drag handles and keep the order once saved', async ({ page }) => {
  await budgetOf(page, ['02.10-PLT,Excavators,1,item,5000']);
  const excavation = budgetRow(page, '02.10-PLT');
  await excavation.getByTestId('cell-originalBudgetAmount').click();
  const sheet = page.getByRole('dialog', { name: 'Original Budget Amount' });
  for (const [description, rate] of [['Trucks', '1200'], ['Float', '800']]) {
    await sheet.getByRole('button', { name: 'Add line item' }).click();
    const line = sheet.getByTestId('line-item').last();
    await line.getByLabel('Description').fill(description);
    await line.getByLabel('Rate').fill(rate);
  }
  const order = () => sheet.getByTestId('line-item').evaluateAll((rows) => rows.map((r) => (r.querySelector('input') as HTMLInputElement).value));
  await expect.poll(order).toEqual(['Excavators', 'Trucks', 'Float']);

  // Float dropped on the top half of Excavators goes above it; Excavators on the bottom half of Trucks below it.
  const dragOnto = async (from: number, onto: number, part: number) => {
    const handle = (await sheet.getByRole('button', { name: `Drag line ${from + 1}` }).boundingBox())!;
    const target = (await sheet.getByTestId('line-item').nth(onto).boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 - 10, { steps: 3 });
    await page.mouse.move(target.x + target.width / 2, target.y + target.height * part, { steps: 10 });
    await page.mouse.up();
  };
  await dragOnto(2, 0, 0.25);
  await expect.poll(order).toEqual(['Float', 'Excavators', 'Trucks']);
  await dragOnto(1, 2, 0.75);
  await expect.poll(order).toEqual(['Float', 'Trucks', 'Excavators']);
  await expect(sheet.getByTestId('sheet-total')).toHaveText('$7,000');
  await sheet.getByRole('button', { name: 'Save line items' }).click();
  await expect(page.getByText('Original budget updated')).toBeVisible();
  await expect(excavation.getByTestId('cell-originalBudgetAmount')).toHaveText('$7,000');

  await page.reload();
  await budgetRow(page, '02.10-PLT').getByTestId('cell-originalBudgetAmount').click();
  await expect.poll(order).toEqual(['Float', 'Trucks', 'Excavators']);
});

test('a project switches every cost type and cost code on or off at once, leaving those its budget uses on', async ({ page }) => {
  await budgetOf(page, ['01.10-SUB,Hoarding,1,item,185000']);
  await page.goto(page.url().replace('/contracts/budget', '/tools/budget-codes'));
  const types = page.getByRole('switch', { name: /^(LAB|MAT|PLT|SUB) / });
  await expect(types).toHaveCount(4);
  const states = () => types.evaluateAll((switches) => switches.map((s) => `${s.getAttribute('aria-label')!.split(' ')[0]}:${(s as HTMLInputElement).checked}`));

  // Subcontract is used by the hoarding row: it stays on.
  await page.getByRole('button', { name: 'Deactivate All' }).click();
  await expect(page.getByText('All cost types deactivated (1 skipped, in use)')).toBeVisible();
  await expect.poll(states).toEqual(['LAB:false', 'MAT:false', 'PLT:false', 'SUB:true']);
  await page.getByRole('button', { name: 'Deactivate All' }).click();
  await expect(page.getByText('No cost types could be deactivated (1 in use)')).toBeVisible();
  await page.getByRole('button', { name: 'Activate All', exact: true }).click();
  await expect(page.getByText('All cost types activated')).toBeVisible();
  await expect.poll(states).toEqual(['LAB:true', 'MAT:true', 'PLT:true', 'SUB:true']);
  await page.getByRole('button', { name: 'Activate All', exact: true }).click();
  await expect(page.getByText('All cost types already active')).toBeVisible();

  // Cost codes: each leaf switched; a parent counts its leaves that are on.
  await page.getByRole('tab', { name: 'Cost Codes' }).click();
  await page.getByRole('button', { name: 'Deactivate All' }).click();
  await expect(page.getByText('All cost codes deactivated (1 skipped, in use)')).toBeVisible();
  await expect(page.getByRole('switch', { name: '01.10 Site establishment' })).toBeChecked();
  await expect(page.getByRole('switch', { name: '01.20 Site management' })).not.toBeChecked();
  await expect(page.locator('li', { hasText: '01 Preliminaries' }).first()).toContainText('1/5');
  await page.reload();
  await page.getByRole('tab', { name: 'Cost Codes' }).click();
  await expect(page.getByRole('switch', { name: '07.40 Signage' })).not.toBeChecked();
});

test('cost codes moved in the organisation tree are collected, then discarded or saved together', async ({ page }) => {
  await namedUser(page.request, 'Sam', 'Estimator', 'bud');
  const org = await createOrganisation(page.request, uniqueName('Budget Co'));
  const res = await page.request.post(`/api/organisation/${org}/tools/budget-codes/cost-codes/defaults`, { data: {} });
  expect(res.ok(), await res.text()).toBe(true);
  await page.goto(`/${org}/tools/budget-codes`);
  await page.getByRole('tab', { name: 'Cost Codes' }).click();
  const preliminaries = () => page.locator('li[data-code^="01."]').evaluateAll((items) => items.map((i) => i.getAttribute('data-code')));
  await expect.poll(preliminaries).toEqual(['01.10', '01.20', '01.30', '01.40', '01.50']);

  await page.getByRole('button', { name: 'Move to bottom: 01.10' }).click();
  await page.getByRole('button', { name: 'Move up: 01.50' }).click();
  await expect.poll(preliminaries).toEqual(['01.20', '01.30', '01.50', '01.40', '01.10']);
  await expect(page.getByTestId('pending-moves')).toHaveText(/^\d+ pending changes$/);
  await page.getByRole('button', { name: 'Discard changes' }).click();
  await expect(page.getByText('Changes discarded')).toBeVisible();
  await expect.poll(preliminaries).toEqual(['01.10', '01.20', '01.30', '01.40', '01.50']);
  await expect(page.getByTestId('pending-moves')).toHaveCount(0);

  // The first code cannot go higher; the third goes to the top and stays there once saved.
  await page.getByRole('button', { name: 'Move up: 01.10' }).click();
  await expect(page.getByTestId('pending-moves')).toHaveCount(0);
  await page.getByRole('button', { name: 'Move to top: 01.30' }).click();
  await expect(page.getByTestId('pending-moves')).toHaveText('1 pending change');
  await page.getByRole('button', { name: 'Save hierarchy changes' }).click();
  await expect(page.getByText('Cost code hierarchy updated successfully')).toBeVisible();
  await page.reload();
  await page.getByRole('tab', { name: 'Cost Codes' }).click();
  await expect.poll(preliminaries).toEqual(['01.30', '01.10', '01.20', '01.40', '01.50']);
});
