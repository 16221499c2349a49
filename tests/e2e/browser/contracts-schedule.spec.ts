import { readFileSync } from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// A contract as a commercial manager makes one: the project's contract settings set up, a contract
// created, its schedule of values built from sections and lines, the totals exact to the cent, the
// same after a reload and after a spreadsheet round trip.

function row(page: Page, description: string) {
  return page.getByTestId('schedule-editor').locator('tbody tr').filter({ hasText: description });
}

async function saveRow(page: Page) {
  await page.getByLabel('Description', { exact: true }).press('Enter');
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
}

test('create a contract, build its schedule of values with sections and lines, export and re-import it, and see the same totals after a reload', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctr');
  const orgName = uniqueName('Contract Co');
  const org = await createOrganisation(page.request, orgName);
  const project = await createProject(page.request, org, uniqueName('Tower'));

  // No contract types or statuses yet: the set-up panel makes the default ones.
  await page.goto(`/${org}/${project}/contracts/create`);
  await expect(page.getByRole('heading', { name: 'Create New Contract' })).toBeVisible();
  await page.getByRole('button', { name: 'Create default settings' }).click();
  await expect(page.getByText('Contract settings created for this project')).toBeVisible();

  // The form refuses what is missing, then creates the contract with the next number of its type.
  await page.getByRole('button', { name: 'Save Contract' }).click();
  await expect(page.getByText('Title must be at least 2 characters.')).toBeVisible();
  await expect(page.getByText('Please select a contract type')).toBeVisible();
  await page.getByLabel('Title').fill('Facade package');
  await page.getByLabel('Contract Type').selectOption({ label: 'Subcontract (SC)' });
  await page.getByLabel('Contract Status').selectOption({ label: 'Draft' });
  await page.getByLabel('Contracted Organisation').selectOption({ label: orgName });
  await page.getByRole('checkbox', { name: 'Casey Builder' }).check();
  await page.getByRole('button', { name: 'Save Contract' }).click();
  await expect(page.getByText('Contract created successfully')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'SC-001' })).toBeVisible();
  await expect(page).toHaveURL(/\/contractdetails$/);

  // A section with two lines: 3 × 1,250.50 and 0.1 × 0.7 (0.07, exact in cents).
  await page.getByRole('button', { name: 'Add Section', exact: true }).click();
  await page.getByLabel('Description', { exact: true }).fill('Preliminaries');
  await saveRow(page);
  await page.getByRole('button', { name: 'Add item to Preliminaries' }).click();
  await page.getByLabel('Description', { exact: true }).fill('Site establishment');
  await page.getByLabel('Quantity').fill('3');
  await page.getByLabel('Unit').fill('wk');
  await page.getByLabel('Rate', { exact: true }).fill('1250.50');
  await saveRow(page);
  await expect(row(page, 'Site establishment').getByTestId('row-total')).toHaveText('3,751.50');
  await page.getByRole('button', { name: 'Add item to Preliminaries' }).click();
  await page.getByLabel('Description', { exact: true }).fill('Sealant');
  await page.getByLabel('Quantity').fill('0.1');
  await page.getByLabel('Rate', { exact: true }).fill('0.7');
  await saveRow(page);

  // A bad rate is named and not saved.
  await row(page, 'Sealant').getByRole('button', { name: '0.70' }).click();
  await page.getByLabel('Rate', { exact: true }).fill('12,5');
  await page.getByLabel('Rate', { exact: true }).press('Enter');
  await expect(page.getByText('Rate must be a number with at most 4 decimal places')).toBeVisible();
  await page.getByLabel('Rate', { exact: true }).press('Escape');

  const expectTotals = async () => {
    await expect(row(page, 'Preliminaries').getByTestId('section-subtotal')).toHaveText('3,751.57');
    await expect(row(page, 'Sealant').getByTestId('row-total')).toHaveText('0.07');
    await expect(page.getByTestId('schedule-total')).toHaveText('3,751.57');
    await expect(page.getByTestId('total-contract-value')).toHaveText('3,751.57');
  };
  await expectTotals();
  // Sealant moves above Site establishment within its section.
  await page.getByRole('button', { name: 'Move Sealant up' }).click();
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
  const order = () => page.getByTestId('schedule-editor').locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')));
  await expect.poll(order).toEqual(['Item 1 Line item 1', 'Section 2 Preliminaries', 'Item 2 Sealant', 'Item 1 Site establishment']);

  await page.reload();
  await expect(page.getByRole('heading', { name: 'SC-001' })).toBeVisible();
  await expectTotals();
  await expect.poll(order).toEqual(['Item 1 Line item 1', 'Section 2 Preliminaries', 'Item 2 Sealant', 'Item 1 Site establishment']);

  // Exported and imported back in place of the rows, the schedule is unchanged.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export to Excel' }).click()]);
  expect(download.suggestedFilename()).toBe('schedule-of-values.xlsx');
  await page.getByRole('button', { name: 'Import from Excel' }).click();
  await page.getByLabel('Spreadsheet file').setInputFiles({
    name: download.suggestedFilename(),
    mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    buffer: readFileSync((await download.path())!),
  });
  await expect(page.getByText('Ready to import: 1 section, 3 items')).toBeVisible();
  await page.getByRole('button', { name: 'Import 3 items' }).click();
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
  await expectTotals();
  await expect.poll(order).toEqual(['Item 1 Line item 1', 'Section 2 Preliminaries', 'Item 2.1 Sealant', 'Item 2.2 Site establishment']);

  // The register shows the contract under its type with its total in whole dollars.
  await page.goto(`/${org}/${project}/contracts`);
  await expect(page.getByRole('heading', { name: 'Contracts Register' })).toBeVisible();
  await expect(page.getByRole('link', { name: 'SC-001' })).toBeVisible();
  await expect(page.getByRole('row').filter({ hasText: 'Facade package' })).toContainText('$3,752');
});
