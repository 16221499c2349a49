import { expect, test, type Page } from '@playwright/test';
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
