import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { expect, test } from '@playwright/test';
import { root } from '../support/paths';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// A schedule of 5,000 rows (100 sections of 49 lines, quantities and rates to four places, so every line
// total is rounded to the cent) shows one grand total everywhere: worked out here independently, it is
// the service's stored total, the editor's total, the sum of the exported spreadsheet's "Total" column,
// and, after that spreadsheet is imported back in place of the rows, again the service's total.

interface SheetCell { value: unknown }
interface Sheet { rowCount: number; getRow(n: number): { getCell(c: number): SheetCell } }
interface Workbook { xlsx: { load(bytes: Buffer): Promise<unknown> }; worksheets: Sheet[] }
const ExcelJS = createRequire(path.join(root, 'ui', 'package.json'))('exceljs') as { Workbook: new () => Workbook };

const SECTIONS = 100;
const LINES = 49;

/** The schedule as the create form sends it, with the exact total in cents (halves away from zero). */
function schedule() {
  const items: Record<string, unknown>[] = [];
  let cents = 0n;
  for (let s = 1; s <= SECTIONS; s++) {
    items.push({ id: `s${s}`, type: 'section', parentId: null, itemNumber: String(s), level: 0, order: s, description: `Trade ${s}` });
    for (let l = 1; l <= LINES; l++) {
      const i = s * 100 + l;
      const quantity = `${(i % 37) + 1}.${String((i * 13) % 10000).padStart(4, '0')}`;
      const rate = `${(i * 7919) % 5000}.${String((i * 31) % 10000).padStart(4, '0')}`;
      const scaled = (v: string) => BigInt(v.replace('.', ''));
      cents += (scaled(quantity) * scaled(rate) + 500000n) / 1000000n;
      items.push({ id: `i${i}`, type: 'item', parentId: `s${s}`, itemNumber: `${s}.${l}`, level: 1, order: l, description: `Line ${i}`,
        quantity, rate, unitOfMeasure: 'm2', budgetCode: null, taxRateId: null });
    }
  }
  return { items, cents };
}

const display = (cents: bigint) => {
  const text = cents.toString().padStart(3, '0');
  return `${text.slice(0, -2).replace(/\B(?=(\d{3})+(?!\d))/g, ',')}.${text.slice(-2)}`;
};

test('a 5,000-row schedule has the same grand total in the service, the editor and the exported spreadsheet, to the cent', async ({ page }) => {
  test.setTimeout(180_000);
  await namedUser(page.request, 'Casey', 'Builder', 'ctrl');
  const orgName = uniqueName('Contract Co');
  const org = await createOrganisation(page.request, orgName);
  const project = await createProject(page.request, org, uniqueName('Tower'));
  for (const kind of ['contract-types', 'contract-statuses']) {
    const res = await page.request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const form = await (await page.request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await page.request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${org}`)).json();
  const { items, cents } = schedule();
  expect(items).toHaveLength(5000);
  const created = await page.request.post(`/api/projects/${project}/contracts`, {
    data: { title: 'Services', contractTypeId: form.contractTypes[0].id, contractStatusId: form.contractStatuses[0].id,
      contractedOrganisationId: org, contactIds: [people.users[0].id], scheduleItems: items },
  });
  expect(created.ok(), await created.text()).toBe(true);
  const contract = (await created.json()).data.id as string;
  const details = `/api/project/${org}/${project}/contracts/${contract}/contractdetails`;
  const stored = async () => (await (await page.request.get(details)).json()).contract.totalContractValue as string;
  expect(await stored()).toBe(`${cents / 100n}.${String(cents % 100n).padStart(2, '0')}`);

  await page.goto(`/${org}/${project}/contracts/${contract}/contractdetails`);
  await expect(page.getByTestId('schedule-total')).toHaveText(display(cents));
  await expect(page.getByTestId('total-contract-value')).toHaveText(display(cents));

  // The exported workbook's "Total" column adds up to the same cents, line by line.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export to Excel' }).click()]);
  const bytes = readFileSync((await download.path())!);
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes);
  const sheet = workbook.worksheets[0];
  expect(sheet.getRow(1).getCell(7).value).toBe('Total');
  let sheetCents = 0n;
  let lines = 0;
  for (let r = 2; r <= sheet.rowCount; r++) {
    const total = sheet.getRow(r).getCell(7).value;
    if (total === null || total === undefined) continue;
    lines++;
    sheetCents += BigInt(Math.round(Number(total) * 100));
  }
  expect(lines).toBe(SECTIONS * LINES);
  expect(sheetCents).toBe(cents);

  // Imported back in place of the rows and saved, the service stores the same total.
  await page.getByRole('button', { name: 'Import from Excel' }).click();
  await page.getByLabel('Spreadsheet file').setInputFiles({ name: 'schedule-of-values.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: bytes });
  await expect(page.getByText(`Ready to import: ${SECTIONS} sections, ${SECTIONS * LINES} items`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: `Import ${SECTIONS * LINES} items` }).click();
  await expect(page.getByText('Schedule updated').last()).toBeVisible({ timeout: 30_000 });
  await expect(page.getByTestId('schedule-total')).toHaveText(display(cents));
  expect(await stored()).toBe(`${cents / 100n}.${String(cents % 100n).padStart(2, '0')}`);
});
