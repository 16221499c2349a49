import { expect, test, type APIRequestContext } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';
import { ok, prePourTemplate } from './inspections-helpers';

// Locations as a site manager plans and follows them: the tiers named, a location-based plan choosing its
// locations in a tree of tri-state boxes, its due dates set by group, shifted and saved, and the locations
// screen drilling down the tree and laying it out as an elevation, with planned work started from it.

/** Tower / Level 1 (Unit 101, Unit 102) / Level 2 (Unit 201); ids by name. */
async function tower(request: APIRequestContext, org: string, project: string) {
  const ids: Record<string, string> = {};
  const add = async (name: string, parent?: string) =>
    (ids[name] = (await ok(await request.post(`/api/project/${org}/${project}/locations`, { data: { name, parentId: parent ?? null } }))).data.id);
  await add('Tower');
  await add('Level 1', ids.Tower);
  await add('Unit 101', ids['Level 1']);
  await add('Unit 102', ids['Level 1']);
  await add('Level 2', ids.Tower);
  await add('Unit 201', ids['Level 2']);
  return ids;
}

test('tiers are named, a plan chooses locations with tri-state boxes and its due dates are set, shifted and saved', async ({ page }) => {
  await namedUser(page.request, 'Lou', 'Planner', 'insl');
  const org = await createOrganisation(page.request, uniqueName('Tier Co'));
  const project = await createProject(page.request, org, uniqueName('Quay'));
  await prePourTemplate(page.request, org, project);
  const ids = await tower(page.request, org, project);

  // Tier names: one input per depth of the tree; a blank one reads "Tier N".
  await page.goto(`/${org}/${project}/tools/locations`);
  const tiers = page.getByRole('region', { name: 'Tier names' });
  await expect(tiers.getByRole('textbox')).toHaveCount(3);
  await expect(tiers.getByRole('button', { name: 'Save tier names' })).toBeDisabled();
  await tiers.getByLabel('Tier 1', { exact: true }).fill('Building');
  await tiers.getByLabel('Tier 2', { exact: true }).fill(' Level ');
  await tiers.getByRole('button', { name: 'Add tier' }).click();
  await expect(tiers.getByLabel('Tier 4', { exact: true })).toHaveValue('');
  await expect(tiers.getByRole('button', { name: 'Remove tier 3' })).toHaveCount(0);
  await tiers.getByRole('button', { name: 'Remove tier 4' }).click();
  await tiers.getByRole('button', { name: 'Save tier names' }).click();
  await expect(page.getByText('Tier names saved')).toBeVisible();
  expect((await ok(await page.request.get(`/api/project/${org}/${project}/locations`))).locationTierNames).toEqual(['Building', 'Level', '']);
  await expect(page.getByRole('listitem', { name: 'Tower / Level 2 / Unit 201' })).toContainText('Tier 3');

  // A location-based plan: ticking Level 1 takes its units; one unit off leaves the level and the tower part-chosen.
  await page.goto(`/${org}/${project}/inspections/plans/new`);
  await page.getByLabel('Plan name').fill('Unit handover');
  await page.getByLabel(/^Template/).selectOption({ label: 'Pre-pour' });
  await page.getByLabel(/^Plan type/).selectOption({ label: 'Location-Based' });
  const box = (name: string) => page.getByRole('list', { name: 'Location tree' }).getByRole('checkbox', { name: name, exact: true });
  await box('Level 1').check();
  for (const name of ['Level 1', 'Unit 101', 'Unit 102']) await expect(box(name)).toBeChecked();
  await expect(box('Tower')).toBeChecked({ indeterminate: true });
  await box('Unit 102').uncheck();
  await expect(box('Level 1')).toBeChecked({ indeterminate: true });
  // The chips choose a whole tier: all three units, then Level 1's two units are all of tier 3.
  const chips = page.getByRole('group', { name: 'Select all at tier' });
  await expect(chips.getByRole('button', { name: 'Tier 3 (1/3)' })).toBeVisible();
  await chips.getByRole('button', { name: 'Tier 3 (1/3)' }).click();
  await expect(box('Level 1')).toBeChecked();
  await expect(box('Level 2')).toBeChecked({ indeterminate: true });
  await expect(chips.getByRole('button', { name: 'Level (1/2)' })).toBeVisible();
  // Filtering shows the matches with their ancestors only.
  await page.getByLabel('Filter locations').fill('unit 201');
  await expect(page.getByRole('list', { name: 'Location tree' }).getByRole('listitem')).toHaveCount(3);
  await page.getByLabel('Filter locations').fill('');
  await page.getByRole('button', { name: 'Create Plan' }).click();
  await expect(page.getByText('Plan created')).toBeVisible();
  const [plan] = (await ok(await page.request.get(`/api/inspections/${org}/${project}/plans`))).data;
  expect(new Set(plan.matchingLocationIds)).toEqual(new Set([ids['Level 1'], ids['Unit 101'], ids['Unit 102'], ids['Unit 201']]));

  // Due dates: grouped by level (the deepest tier with few enough names is the units; group by Level instead).
  await page.getByRole('listitem', { name: 'Unit handover' }).getByRole('link', { name: 'Due Dates' }).click();
  await expect(page.getByRole('heading', { name: 'Due Dates' })).toBeVisible();
  await expect(page).toHaveTitle('Due Dates | Inspections | Vanoku');
  await page.getByLabel('Group by').selectOption({ label: 'Level' });
  const level1 = page.getByRole('region', { name: 'Level 1' });
  await expect(level1).toContainText('0/3 set');
  await level1.getByLabel('Date for Level 1').fill('2030-05-10');
  await level1.getByRole('button', { name: 'Set group' }).click();
  await expect(level1).toContainText('3/3 set');
  await expect(page.getByTestId('count-Unset').locator('dd')).toHaveText('1');
  await page.getByLabel('Shift by days').fill('-1');
  await page.getByRole('button', { name: 'Shift', exact: true }).click();
  await expect(page.getByText('Shifted dates by -1 day')).toBeVisible();
  await expect(page.getByRole('row', { name: 'Tower / Level 1 / Unit 102' }).getByLabel('Due date of Unit 102')).toHaveValue('2030-05-09');
  // Unit 201 keeps no date; clearing Unit 101 unsets it again.
  await page.getByRole('row', { name: 'Tower / Level 1 / Unit 101' }).getByRole('button', { name: 'Clear' }).click();
  await page.getByRole('row', { name: 'Tower / Level 1 / Unit 101' }).getByRole('button', { name: 'Link task' }).click();
  await expect(page.getByText('No program tasks in this project. Add one in the Program module first.')).toBeVisible();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('Due dates saved')).toBeVisible();
  const stored = (await ok(await page.request.get(`/api/inspections/${org}/${project}/plans/${plan.id}/due-dates`))).data;
  const byLocation = Object.fromEntries(stored.map((d: { locationId: string; dueDate: string | null }) => [d.locationId, d.dueDate]));
  expect(byLocation).toEqual({ [ids['Level 1']]: '2030-05-09', [ids['Unit 101']]: null, [ids['Unit 102']]: '2030-05-09', [ids['Unit 201']]: null });
  await page.reload();
  await expect(page.getByRole('row', { name: 'Tower / Level 1 / Unit 102' }).getByLabel('Due date of Unit 102')).toHaveValue('2030-05-09');
});

test('the locations screen drills down the tree, lays it out as an elevation and starts planned work', async ({ page }) => {
  await namedUser(page.request, 'Eli', 'Viewer', 'insv');
  const org = await createOrganisation(page.request, uniqueName('Grid Co'));
  const project = await createProject(page.request, org, uniqueName('Pier'));
  const template = await prePourTemplate(page.request, org, project);
  const ids = await tower(page.request, org, project);
  const base = `/api/inspections/${org}/${project}`;
  // Unit 101 passed; Unit 201 running; a plan owes Unit 102.
  const passed = (await ok(await page.request.post(`${base}/inspections`, { data: { templateId: template, locationId: ids['Unit 101'] } }))).data.inspectionId;
  const page101 = await ok(await page.request.get(`${base}/inspections/${passed}`));
  for (const item of page101.items) {
    const body = item.type === 'pass_fail' ? { result: 'pass' } : { value: item.type === 'date' ? '2026-03-16' : item.type === 'select' ? 'N32' : '150' };
    await ok(await page.request.patch(`${base}/inspections/${passed}/items/${item.id}`, { data: body }));
  }
  await ok(await page.request.patch(`${base}/inspections/${passed}`, { data: { status: 'completed', signature: { signerName: 'Eli Viewer', image: `data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==` } } }));
  await ok(await page.request.post(`${base}/inspections`, { data: { templateId: template, locationId: ids['Unit 201'] } }));
  await ok(await page.request.post(`${base}/plans`, { data: { name: 'Unit walk', templateId: template, planType: 'location_based', matchingLocationIds: [ids['Unit 102']] } }));

  await page.goto(`/${org}/${project}/inspections/locations`);
  await expect(page).toHaveTitle('Locations | Inspections | Vanoku');
  const cellOf = (name: string) => page.getByRole('link', { name, exact: true });
  await expect(cellOf('Tower').getByTestId('cell-text')).toHaveText('1/2');
  await expect(cellOf('Tower')).toHaveAttribute('data-status', 'in_progress');
  await cellOf('Tower').click();
  await expect(cellOf('Level 1').getByTestId('cell-text')).toHaveText('PASS');
  await expect(cellOf('Level 1')).toHaveAttribute('title', 'Level 1: 1/1 inspections, 0 observations');
  await expect(cellOf('Level 2').getByTestId('cell-text')).toHaveText('0/1');
  await cellOf('Level 1').click();
  await expect(cellOf('Unit 102').getByTestId('cell-text')).toHaveText('--');
  const here = page.getByRole('region', { name: 'Inspections here' });
  await expect(here.getByRole('link', { name: 'Pre-pour' })).toHaveCount(1);
  await expect(here).toContainText('Tower / Level 1 / Unit 101');
  await expect(here).toContainText('Completed');

  // The elevation: a block per building, a row per level, a cell per unit; the depths must increase.
  await page.getByRole('link', { name: 'Elevation' }).click();
  const block = page.getByRole('region', { name: 'Tower' });
  await expect(block.getByRole('row', { name: 'Level 1' }).getByRole('link')).toHaveText([/Unit 101\s*PASS/, /Unit 102\s*--/]);
  await expect(block.getByRole('row', { name: 'Level 2' }).getByRole('link', { name: 'Unit 201' })).toHaveAttribute('data-status', 'in_progress');
  await page.getByLabel('Rows').selectOption({ label: 'Tier 3' });
  await expect(page.getByRole('alert')).toHaveText('Choose strictly increasing depths — Group by < Rows < Columns.');
  await page.getByLabel('Rows').selectOption({ label: 'Tier 2' });
  await expect(block.getByRole('row', { name: 'Level 2' })).toBeVisible();

  // From a unit's cell: the plan's work due there is started and opens the inspection.
  await block.getByRole('link', { name: 'Unit 102' }).click();
  const due = page.getByRole('region', { name: 'Due work' });
  await expect(due).toContainText('Unit walk');
  await due.getByRole('button', { name: 'Start' }).click();
  await expect(page.getByText('Inspection recorded against Plan "Unit walk" (5 items)')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Pre-pour' })).toBeVisible();
  await page.goBack();
  await expect(page.getByRole('region', { name: 'Inspections here' })).toContainText('In Progress');
});
