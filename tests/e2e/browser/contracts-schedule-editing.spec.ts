import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// The schedule editor's larger moves: rows chosen together and edited or moved at once, a row moved
// by the dialog and by dragging it into a section, budget codes typed in, and a CSV read in.

async function contractWithSchedule(request: APIRequestContext): Promise<string> {
  const org = await createOrganisation(request, uniqueName('Builder Co'));
  const project = await createProject(request, org, uniqueName('Harbour Tower'));
  for (const kind of ['contract-types', 'contract-statuses', 'tax-rates']) {
    const res = await request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const create = await (await request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${org}`)).json();
  const p = `r${Date.now()}`;
  const item = (id: string, number: string, parentId: string | null, description: string, quantity: string, rate: string, order: number) =>
    ({ id: `${p}-${id}`, type: 'item', parentId: parentId && `${p}-${parentId}`, itemNumber: number, description, quantity, unitOfMeasure: 'm2', rate, order });
  const made = await request.post(`/api/projects/${project}/contracts`, {
    data: {
      title: 'Finishes', contractTypeId: create.contractTypes.find((t: { contractTypePrefix: string }) => t.contractTypePrefix === 'SC').id,
      contractStatusId: create.contractStatuses.find((s: { name: string }) => s.name === 'Draft').id, contractedOrganisationId: org,
      contactIds: [people.users[0].id],
      scheduleItems: [
        { id: `${p}-S1`, type: 'section', parentId: null, itemNumber: '1', description: 'Flooring', order: 0 },
        item('a', '1.1', 'S1', 'Carpet', '100', '45', 0),
        item('b', '1.2', 'S1', 'Vinyl', '50', '38.5', 1),
        { id: `${p}-S2`, type: 'section', parentId: null, itemNumber: '2', description: 'Painting', order: 1 },
        item('c', '2.1', 'S2', 'Walls', '800', '12.25', 0),
        item('d', '3', null, 'Skirting', '120', '9.8', 2),
      ],
    },
  });
  expect(made.ok(), await made.text()).toBe(true);
  return `/${org}/${project}/contracts/${(await made.json()).data.id}/contractdetails`;
}

const order = (page: Page) =>
  page.getByTestId('schedule-editor').locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')!.replace(/^(Item|Section) \S+ /, '')));
const row = (page: Page, description: string) => page.getByTestId('schedule-editor').locator('tbody tr').filter({ hasText: description });

test('select rows and edit or move them together, move one by the dialog and one by dragging, type a budget code, read a CSV', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctre');
  await page.goto(await contractWithSchedule(page.request));
  await expect(page.getByTestId('schedule-total')).toHaveText('17,401.00');

  // Two items edited at once: a new quantity, their totals recomputed to the cent.
  await page.getByRole('checkbox', { name: 'Select Carpet' }).check();
  await page.getByRole('checkbox', { name: 'Select Skirting' }).check();
  await page.getByRole('button', { name: 'Edit selected' }).click();
  await expect(page.getByRole('dialog', { name: 'Edit 2 Items' })).toBeVisible();
  await page.getByRole('dialog').getByLabel('Quantity').fill('12.5');
  await page.getByRole('dialog').getByLabel('Unit of Measure').fill('lm');
  await page.getByRole('button', { name: 'Apply Changes' }).click();
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
  await expect(row(page, 'Carpet').getByTestId('row-total')).toHaveText('562.50');
  await expect(row(page, 'Skirting').getByTestId('row-total')).toHaveText('122.50');
  await expect(page.getByTestId('schedule-total')).toHaveText('12,410.00');

  // Both moved to the top of Painting, in their order.
  await page.getByRole('button', { name: 'Move selected' }).click();
  await page.getByRole('dialog').getByLabel('Target section').selectOption({ label: '2 Painting' });
  await page.getByRole('dialog').getByLabel('Position').selectOption({ label: 'Position 1 of 2' });
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  await expect.poll(() => order(page)).toEqual(['Flooring', 'Vinyl', 'Painting', 'Carpet', 'Skirting', 'Walls']);

  // One row by its dialog: Walls to the root, first.
  await page.getByRole('button', { name: 'Move Walls to another place' }).click();
  await expect(page.getByRole('dialog', { name: 'Move Item' })).toContainText('"2.1 - Walls"');
  await page.getByRole('dialog').getByLabel('Target section').selectOption({ label: 'No parent (Root level)' });
  await page.getByRole('dialog').getByLabel('Position').selectOption({ label: 'Position 1 of 3' });
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  await expect.poll(() => order(page)).toEqual(['Walls', 'Flooring', 'Vinyl', 'Painting', 'Carpet', 'Skirting']);

  // Dragged onto the middle of the Flooring section, Walls becomes its last row.
  const handle = page.getByRole('button', { name: 'Drag Walls' });
  const target = row(page, 'Flooring');
  const from = (await handle.boundingBox())!;
  const to = (await target.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
  await page.mouse.up();
  await expect.poll(() => order(page)).toEqual(['Flooring', 'Vinyl', 'Walls', 'Painting', 'Carpet', 'Skirting']);

  // A budget code typed in while the budget has no codes.
  await row(page, 'Vinyl').getByRole('button', { name: '38.50' }).click();
  await page.getByLabel('Budget Code').fill('04.00-MAT');
  await page.getByLabel('Budget Code').press('Enter');
  await expect(page.getByText('Schedule updated').last()).toBeVisible();

  // All of it stored.
  await page.reload();
  await expect.poll(() => order(page)).toEqual(['Flooring', 'Vinyl', 'Walls', 'Painting', 'Carpet', 'Skirting']);
  await expect(row(page, 'Vinyl')).toContainText('04.00-MAT');
  await expect(page.getByTestId('schedule-total')).toHaveText('12,410.00');

  // A CSV read in the background: a bad row is named and nothing changes; a good file appends.
  await page.getByRole('button', { name: 'Import from Excel' }).click();
  await page.getByLabel('Spreadsheet file').setInputFiles({ name: 'extra.csv', mimeType: 'text/csv',
    buffer: Buffer.from('Item Number,Description,Qty,Unit,Rate\n3,Ceilings,,,\n3.1,"Plasterboard, 13mm",240,m2,"$1,032.10"\n3.2,,1,item,5\n') });
  await expect(page.getByText('Row 4: Description is required')).toBeVisible();
  await expect(page.getByRole('button', { name: /Import \d+ items/ })).toBeDisabled();
  await page.getByLabel('Spreadsheet file').setInputFiles({ name: 'extra.csv', mimeType: 'text/csv',
    buffer: Buffer.from('Item Number,Description,Qty,Unit,Rate\n3,Ceilings,,,\n3.1,"Plasterboard, 13mm",240,m2,"$1,032.10"\n') });
  await expect(page.getByText('Ready to import: 1 section, 1 item')).toBeVisible();
  await page.getByLabel(/Append/).check();
  await page.getByRole('button', { name: 'Import 1 items' }).click();
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
  await expect(row(page, 'Plasterboard, 13mm').getByTestId('row-total')).toHaveText('247,704.00');
  await expect(page.getByTestId('schedule-total')).toHaveText('260,114.00');
});
