import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// The schedule editor's larger moves: rows chosen together and edited or moved at once, a row moved
// by the dialog and by dragging it into a section, budget codes typed in, and a CSV read in.

type Item = (id: string, number: string, parentId: string | null, description: string, quantity: string, rate: string, order: number) => Record<string, unknown>;
type Section = (id: string, number: string, parentId: string | null, description: string, order: number) => Record<string, unknown>;

const finishes = (item: Item, section: Section) => [
  section('S1', '1', null, 'Flooring', 0),
  item('a', '1.1', 'S1', 'Carpet', '100', '45', 0),
  item('b', '1.2', 'S1', 'Vinyl', '50', '38.5', 1),
  section('S2', '2', null, 'Painting', 1),
  item('c', '2.1', 'S2', 'Walls', '800', '12.25', 0),
  item('d', '3', null, 'Skirting', '120', '9.8', 2),
];

async function contractWithSchedule(request: APIRequestContext, rows: (item: Item, section: Section) => Record<string, unknown>[] = finishes): Promise<string> {
  const org = await createOrganisation(request, uniqueName('Builder Co'));
  const project = await createProject(request, org, uniqueName('Harbour Tower'));
  for (const kind of ['contract-types', 'contract-statuses', 'tax-rates']) {
    const res = await request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const create = await (await request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${org}`)).json();
  const p = `r${Date.now()}`;
  const item: Item = (id, number, parentId, description, quantity, rate, order) =>
    ({ id: `${p}-${id}`, type: 'item', parentId: parentId && `${p}-${parentId}`, itemNumber: number, description, quantity, unitOfMeasure: 'm2', rate, order });
  const section: Section = (id, number, parentId, description, order) =>
    ({ id: `${p}-${id}`, type: 'section', parentId: parentId && `${p}-${parentId}`, itemNumber: number, description, order });
  const made = await request.post(`/api/projects/${project}/contracts`, {
    data: {
      title: 'Finishes', contractTypeId: create.contractTypes.find((t: { contractTypePrefix: string }) => t.contractTypePrefix === 'SC').id,
      contractStatusId: create.contractStatuses.find((s: { name: string }) => s.name === 'Draft').id, contractedOrganisationId: org,
      contactIds: [people.users[0].id],
      scheduleItems: rows(item, section),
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

test('a rate typed in a nested section changes its line, every section above it and the grand total as it is typed; Escape puts them back', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctrt');
  // Structure > Concrete > Slab (10 × 150), Structure > Steel (2 × 1,000), Skirting (120 × 9.8) at the root.
  await page.goto(await contractWithSchedule(page.request, (item, section) => [
    section('S1', '1', null, 'Structure', 0),
    section('S2', '1.1', 'S1', 'Concrete', 0),
    item('a', '1.1.1', 'S2', 'Slab', '10', '150', 0),
    item('b', '1.2', 'S1', 'Steel', '2', '1000', 1),
    item('c', '2', null, 'Skirting', '120', '9.8', 1),
  ]));
  // By the row's label: while a row is edited its description is in a text box.
  const labelled = (label: string) => page.getByTestId('schedule-editor').locator(`tbody tr[aria-label="${label}"]`);
  const totals = async (slab: string, concrete: string, structure: string, grand: string) => {
    await expect(labelled('Item 1.1.1 Slab').getByTestId('row-total')).toHaveText(slab);
    await expect(labelled('Section 1.1 Concrete').getByTestId('section-subtotal')).toHaveText(concrete);
    await expect(labelled('Section 1 Structure').getByTestId('section-subtotal')).toHaveText(structure);
    await expect(page.getByTestId('schedule-total')).toHaveText(grand);
  };
  await totals('1,500.00', '1,500.00', '3,500.00', '4,676.00');

  await row(page, 'Slab').getByRole('button', { name: '150.00' }).click();
  const rate = page.getByLabel('Rate', { exact: true });
  // Each value as typed, before anything is saved: 10 × 150.125 = 1,501.25; no rate, no line total.
  for (const [typed, slab, concrete, structure, grand] of [
    ['150.125', '1,501.25', '1,501.25', '3,501.25', '4,677.25'],
    ['', '—', '', '2,000.00', '3,176.00'],
    ['0.0004', '0.00', '', '2,000.00', '3,176.00'],
    ['0.0005', '0.01', '0.01', '2,000.01', '3,176.01'],
    ['99999.9999', '1,000,000.00', '1,000,000.00', '1,002,000.00', '1,003,176.00'],
  ]) {
    await rate.fill(typed);
    await totals(slab, concrete, structure, grand);
  }
  await rate.press('Escape');
  await totals('1,500.00', '1,500.00', '3,500.00', '4,676.00');

  // Typed and saved, the new totals stay after a reload.
  await row(page, 'Slab').getByRole('button', { name: '150.00' }).click();
  await rate.fill('151');
  await rate.press('Enter');
  await expect(page.getByText('Schedule updated').last()).toBeVisible();
  await page.reload();
  await totals('1,510.00', '1,510.00', '3,510.00', '4,686.00');
});
