import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { useTestBuildService } from '../support/test-build';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from './auth-accounts';

// The shared register table on the test build's claims register (240 generated claims), against the
// real service: filters, grouping and paging kept in the address, saved views, and exports.

const service = useTestBuildService();

const pageText = (page: Page) => page.getByText(/^Page \d+ of \d+$/);
const selectionLine = (page: Page) => page.getByTestId('selection-count');

/** The cells of the shown rows (group rows left out), by column heading. */
async function shownRows(page: Page): Promise<Record<string, string>[]> {
  return page.locator('[data-testid="data-table"] table').evaluate((table) => {
    const headings = [...table.querySelectorAll('thead th')].map((th) => th.textContent!.replace(/[↑↓↕]/g, '').trim());
    return [...table.querySelectorAll('tbody tr:not([data-testid="group-row"])')]
      .filter((tr) => tr.children.length === headings.length)
      .map((tr) => Object.fromEntries([...tr.children].map((td, i) => [headings[i], td.textContent!.trim()])));
  });
}

async function openRegister(page: Page, query = '') {
  await createVerifiedAccount(page.request, uniqueEmail('table'), PASSWORD, service);
  await page.goto(`${service.origin}/test-pages/data-table${query}`);
  await expect(page.getByRole('heading', { name: 'Claims' })).toBeVisible();
}

async function addValueFilter(page: Page, column: string, value: string) {
  await page.getByRole('button', { name: '+ Add Filter' }).click();
  await page.getByRole('option', { name: column, exact: true }).click();
  await page.getByRole('option', { name: new RegExp(`^${value}\\b`) }).click();
  await page.keyboard.press('Escape');
}

const amount = (text: string) => Number(text.replace(/[^\d.-]/g, ''));

test('filters, searches, groups and pages, and a reload with the address shows the same rows', async ({ page }) => {
  await openRegister(page);
  await expect(selectionLine(page)).toHaveText('0 of 240 row(s) selected.');
  await expect(pageText(page)).toHaveText('Page 1 of 5');

  await addValueFilter(page, 'Status', 'Approved');
  await expect(page.getByTestId('filter-chip')).toContainText(/Status:\s*Approved/);
  await page.getByRole('button', { name: '+ Add Filter' }).click();
  await page.getByRole('option', { name: 'Amount', exact: true }).click();
  await page.getByLabel('Minimum').fill('100');
  await page.getByLabel('Maximum').fill('600');
  await page.getByRole('button', { name: 'Apply' }).click();
  await expect(page).toHaveURL(/filter_status=Approved/);
  await expect(page).toHaveURL(/filter_amount=100%2C600/);

  const filtered = await shownRows(page);
  expect(filtered.length).toBeGreaterThan(0);
  for (const row of filtered) {
    expect(row.Status).toBe('Approved');
    expect(amount(row.Amount)).toBeGreaterThanOrEqual(100);
    expect(amount(row.Amount)).toBeLessThanOrEqual(600);
  }
  const total = Number((await selectionLine(page).textContent())!.match(/of (\d+)/)![1]);
  // All of them fit on the first page here; the footer sums them.
  expect(filtered).toHaveLength(total);
  const sum = filtered.reduce((s, row) => s + amount(row.Amount), 0);
  await expect(page.getByTestId('footer-amount')).toHaveText(`Sum: $${sum.toLocaleString('en-AU')}`);

  await page.getByLabel('Rows per page').selectOption('20');
  await expect(pageText(page)).toHaveText(`Page 1 of ${Math.ceil(total / 20)}`);
  await page.getByRole('button', { name: 'Go to next page' }).click();
  await expect(page).toHaveURL(/page=2/);
  await expect(page).toHaveURL(/size=20/);
  const secondPage = await shownRows(page);

  await page.getByTestId('data-table').getByRole('button', { name: 'Search', exact: true }).click();
  await page.getByRole('searchbox', { name: 'Search' }).fill('stage 1');
  await expect(page).toHaveURL(/search=stage\+1/);
  for (const row of await shownRows(page)) expect(row.Title.toLowerCase()).toContain('stage 1');
  const searched = await shownRows(page);

  await page.reload();
  await expect(page.getByTestId('filter-chip')).toHaveCount(2);
  await expect(page.getByRole('searchbox', { name: 'Search' })).toHaveValue('stage 1');
  expect(await shownRows(page)).toEqual(searched);

  await page.getByRole('button', { name: 'Clear search' }).click();
  await expect(page).not.toHaveURL(/search=/);
  await page.goto(`${service.origin}/test-pages/data-table?filter_status=Approved&filter_amount=100,600&page=2&size=20`);
  await expect(pageText(page)).toHaveText(`Page 2 of ${Math.ceil(total / 20)}`);
  expect(await shownRows(page)).toEqual(secondPage);

  // Changing the page size returns to the first page.
  await page.getByLabel('Rows per page').selectOption('100');
  await expect(pageText(page)).toHaveText(`Page 1 of ${Math.ceil(total / 100)}`);
  await expect(page).not.toHaveURL(/page=/);

  await page.getByRole('button', { name: 'Group By' }).click();
  await page.getByRole('menuitemcheckbox', { name: /Trade/ }).click();
  await page.keyboard.press('Escape');
  const groups = page.getByTestId('group-row');
  await expect(groups.first()).toBeVisible();
  const counts = await groups.evaluateAll((rows) => rows.map((r) => Number(r.textContent!.match(/\((\d+)\)/)![1])));
  expect(counts.reduce((a, b) => a + b, 0)).toBe(total);
  await expect(page.locator('thead')).not.toContainText('Trade');

  await page.getByRole('button', { name: 'Reset' }).click();
  await expect(page.getByTestId('filter-chip')).toHaveCount(0);
  await expect(selectionLine(page)).toHaveText('0 of 240 row(s) selected.');
  expect(new URL(page.url()).search).toBe('');
  await expect(page.getByRole('button', { name: 'Reset' })).toHaveCount(0);
});

test('selects rows for the bulk actions and saves a view that only its author sees', async ({ page, browser }) => {
  await openRegister(page);
  await page.getByRole('checkbox', { name: 'Select row' }).nth(0).check();
  await page.getByRole('checkbox', { name: 'Select row' }).nth(2).check();
  await expect(selectionLine(page)).toHaveText('2 of 240 row(s) selected.');
  await expect(page.getByRole('button', { name: 'Approve 2' })).toBeVisible();
  await expect(page.getByTestId('selected-ids')).toHaveText('claim-1 claim-3');

  await addValueFilter(page, 'Trade', 'Steel');
  await page.getByRole('button', { name: /^Amount/ }).click();
  await page.getByRole('button', { name: 'Columns' }).click();
  await page.getByRole('menuitemcheckbox', { name: /Reference/ }).click();
  await page.keyboard.press('Escape');
  await expect(page.locator('thead')).not.toContainText('Reference');

  await page.getByRole('button', { name: 'Views' }).click();
  await page.getByRole('menuitem', { name: 'Save current view…' }).click();
  await page.getByLabel('Name').fill('Steel by amount');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('View saved')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Steel by amount' })).toBeVisible();
  const expected = await shownRows(page);

  await page.getByRole('button', { name: 'Reset' }).click();
  await expect(page.getByTestId('filter-chip')).toHaveCount(0);
  await page.reload();
  await page.getByRole('button', { name: 'Views' }).click();
  await page.getByRole('menuitem', { name: 'Steel by amount' }).click();
  await expect(page).toHaveURL(/filter_trade=steel/);
  await expect(page.getByTestId('filter-chip')).toContainText(/Trade:\s*Steel/);
  await expect(page.locator('thead')).not.toContainText('Reference');
  await expect(page.locator('thead th[aria-sort]')).toContainText('Amount');
  expect(await shownRows(page)).toEqual(expected);

  // Another user sees none of it and cannot change it.
  const listed = await page.request.get(`${service.origin}/api/data-table-presets?tableKey=test-claims`);
  const [view] = (await listed.json()).presets;
  expect(view).toMatchObject({ name: 'Steel by amount', scope: 'user', config: { columnFilters: [{ id: 'trade', value: ['steel'] }] } });
  const other = await browser.newContext();
  try {
    await createVerifiedAccount(other.request, uniqueEmail('other'), PASSWORD, service);
    const theirs = await other.request.get(`${service.origin}/api/data-table-presets?tableKey=test-claims`);
    expect((await theirs.json()).presets).toEqual([]);
    const change = await other.request.patch(`${service.origin}/api/data-table-presets/${view.id}`, { data: { name: 'Mine now' } });
    expect(change.status()).toBe(404);
  } finally {
    await other.close();
  }

  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Steel by amount' }).click();
  await page.getByRole('menuitem', { name: 'Delete view' }).click();
  await expect(page.getByText('View deleted')).toBeVisible();
  const after = await page.request.get(`${service.origin}/api/data-table-presets?tableKey=test-claims`);
  expect((await after.json()).presets).toEqual([]);
});

test('exports the filtered rows of every page as CSV with a byte-order mark, and as PDF', async ({ page }) => {
  await openRegister(page, '?filter_trade=concrete');
  const total = Number((await selectionLine(page).textContent())!.match(/of (\d+)/)![1]);
  // Every fifth claim is a concrete one.
  expect(total).toBe(240 / 5);

  const csvDownload = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'CSV' }).click();
  const csv = await csvDownload;
  expect(csv.suggestedFilename()).toBe('claims.csv');
  const bytes = fs.readFileSync((await csv.path())!);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\n');
  expect(lines[0]).toBe('Number,Title,Trade,Status,Amount,Retention,Modified,Reference');
  expect(lines).toHaveLength(total + 1);
  // Titles with a comma are quoted; every row is a concrete one.
  expect(lines.find((l) => l.startsWith('CL-000001,'))).toMatch(/^CL-000001,"Formwork, stage 0",concrete,/);
  for (const line of lines.slice(1)) expect(line).toMatch(/,concrete,/);

  const pdfDownload = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: 'PDF' }).click();
  const pdf = await pdfDownload;
  expect(pdf.suggestedFilename()).toBe('claims.pdf');
  const pdfBytes = fs.readFileSync((await pdf.path())!);
  expect(pdfBytes.subarray(0, 5).toString()).toBe('%PDF-');
  const [, width, height] = pdfBytes.toString('latin1').match(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/)!;
  expect(Number(width)).toBeGreaterThan(Number(height));
});
