import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';
import { ok, prePourTemplate } from './inspections-helpers';

// Planned inspection work as a site manager runs it: the location tree imported from a spreadsheet and
// exported again, a recurring plan created and edited, its overdue work started from My Inspections, and
// the dashboard counting it.

test('a recurring plan is created and edited, its overdue work started from My Inspections, and the dashboard counts it', async ({ page }) => {
  await namedUser(page.request, 'Pia', 'Planner', 'inspp');
  const org = await createOrganisation(page.request, uniqueName('Plan Co'));
  const project = await createProject(page.request, org, uniqueName('Wharf'));
  await prePourTemplate(page.request, org, project);
  const level = (await ok(await page.request.post(`/api/project/${org}/${project}/locations`, { data: { name: 'Level 3' } }))).data.id;
  const P = `/${org}/${project}/inspections`;

  // A weekly plan on Fridays that started in the past: its first Friday is owed, so it is overdue.
  await page.goto(`${P}/plans`);
  await expect(page.getByRole('heading', { name: 'Plans' })).toBeVisible();
  await page.getByRole('link', { name: 'New Plan' }).click();
  await expect(page.getByRole('heading', { name: 'New Plan' })).toBeVisible();
  await page.getByRole('button', { name: 'Create Plan' }).click();
  await expect(page.getByText('Plan name is required')).toBeVisible();
  await page.getByLabel('Plan name').fill('Slab walk');
  await page.getByLabel(/^Template/).selectOption({ label: 'Pre-pour' });
  await page.getByLabel(/^Plan type/).selectOption({ label: 'Frequency' });
  await page.getByLabel(/^Frequency/).selectOption({ label: 'Weekly' });
  await expect(page.getByLabel(/^Day of week/)).toHaveValue('5');
  await page.getByLabel('Start date').fill('2020-01-01');
  await page.getByLabel(/^Location/).selectOption({ label: 'Level 3' });
  await page.getByRole('button', { name: 'Create Plan' }).click();
  await expect(page.getByText('Plan created')).toBeVisible();
  await expect(page).toHaveURL((url) => url.pathname === `${P}/plans`);
  const row = page.getByRole('listitem', { name: 'Slab walk' });
  await expect(row).toContainText('Weekly (Friday) from 2020-01-01 at Level 3');
  // 2020-01-03 was the first Friday.
  await expect(row.getByTestId('next-due')).toContainText('Overdue');
  const [plan] = (await ok(await page.request.get(`/api/inspections/${org}/${project}/plans`))).data;
  expect(plan.nextDueDate).toBe('2020-01-03');

  // Switched to monthly, the plan keeps no weekday.
  await row.getByRole('link', { name: 'Slab walk' }).click();
  await expect(page.getByRole('heading', { name: 'Edit Plan' })).toBeVisible();
  await expect(page.getByLabel('Plan name')).toHaveValue('Slab walk');
  await page.getByLabel(/^Frequency/).selectOption({ label: 'Monthly' });
  await expect(page.getByLabel(/^Day of week/)).toHaveCount(0);
  await page.getByRole('button', { name: 'Save Plan' }).click();
  await expect(page.getByText('Plan updated')).toBeVisible();
  await expect(page.getByRole('listitem', { name: 'Slab walk' })).toContainText('Monthly from 2020-01-01 at Level 3');
  const edited = (await ok(await page.request.get(`/api/inspections/${org}/${project}/plans/${plan.id}`))).data;
  expect([edited.frequency, edited.dayOfWeek, edited.nextDueDate]).toEqual(['monthly', null, '2020-01-01']);

  // The owed period is overdue work; starting it opens the inspection recorded against the plan.
  await page.goto(`${P}/my-inspections`);
  const overdue = page.getByRole('region', { name: 'Overdue' });
  await expect(overdue.getByRole('button', { name: /^Overdue \(1\)/ })).toBeVisible();
  await expect(overdue).toContainText('Level 3');
  await expect(overdue).toContainText(/\d+d overdue/);
  await overdue.getByRole('button', { name: 'Start' }).click();
  await expect(page.getByText('Inspection recorded against Plan "Slab walk" (5 items)')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'Pre-pour' })).toBeVisible();
  const started = (await ok(await page.request.get(`/api/inspections/${org}/${project}/inspections`))).data;
  expect(started.map((i: { planName: string; dueDate: string; locationId: string }) => [i.planName, i.dueDate, i.locationId])).toEqual([['Slab walk', '2020-01-01', level]]);
  await page.goto(`${P}/my-inspections`);
  await expect(page.getByRole('region', { name: 'In Progress' })).toContainText('Pre-pour');
  await expect(page.getByRole('region', { name: 'In Progress' }).getByRole('link', { name: 'Continue' })).toBeVisible();
  // The next month is owed now.
  await expect(page.getByRole('region', { name: 'Overdue' })).toContainText('Level 3');

  // The dashboard counts the running inspection and the plan, and its streak shows the kept month.
  await page.goto(P);
  await expect(page.getByTestId('stat-In Progress').locator('dd')).toHaveText('1');
  await expect(page.getByTestId('stat-Active Plans').locator('dd')).toHaveText('1');
  await expect(page.getByTestId('stat-Completed').locator('dd')).toHaveText('0');
  const streak = page.getByRole('region', { name: 'Recurring Plans' });
  await expect(streak).toContainText('Slab walk');
  await expect(streak).toContainText('Monthly · last 8 months');
  // The kept month (January 2020) lies before the last eight, which were all missed.
  await expect(streak.getByText('✗')).toHaveCount(8);
  await expect(streak.getByRole('link', { name: '✓' })).toHaveCount(0);
  await expect(streak).toContainText('0%');

  // Switched off and on from the list; a plan with inspections is kept.
  await page.goto(`${P}/plans`);
  await page.getByRole('listitem', { name: 'Slab walk' }).getByRole('button', { name: 'Deactivate' }).click();
  await expect(page.getByText('Plan deactivated')).toBeVisible();
  await expect(page.getByRole('listitem', { name: 'Slab walk' })).toContainText('Inactive');
  await page.getByRole('listitem', { name: 'Slab walk' }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('dialog')).toContainText('Delete plan "Slab walk"? This cannot be undone.');
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('Inspections were run for this plan; deactivate it instead.')).toBeVisible();
  await expect(page.getByRole('listitem', { name: 'Slab walk' })).toBeVisible();
});

test('the location tree is imported from a spreadsheet, exported, and the export read back in', async ({ page }, testInfo) => {
  await namedUser(page.request, 'Lou', 'Layout', 'inspl');
  const org = await createOrganisation(page.request, uniqueName('Tree Co'));
  const project = await createProject(page.request, org, uniqueName('Campus'));
  await page.goto(`/${org}/${project}/tools/locations`);
  await expect(page.getByRole('heading', { name: 'Locations' })).toBeVisible();

  // A sheet with a row that fills two tiers (the deepest is used), a row with no tier (skipped) and a blank one.
  const csv = testInfo.outputPath('locations.csv');
  writeFileSync(csv, ['Tier 1,Tier 2,Tier 3,Note', 'Block A,,', ',Level 1,', ',,Unit 101', ',Level 2,', ',,"Unit 201, east"', 'Block B,Ground,', ',,,gate', ',,,'].join('\n'));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: 'Import' }).click()]);
  await chooser.setFiles(csv);
  const preview = page.getByRole('dialog', { name: 'Import Locations' });
  await expect(preview).toContainText('locations.csv: 6 locations');
  await expect(preview.getByRole('list', { name: 'Warnings' })).toContainText('Row 7: Multiple tier values found, using deepest (Tier 2)');
  await expect(preview.getByRole('list', { name: 'Warnings' })).toContainText('Row 8: No tier value found, skipping');
  await preview.getByRole('button', { name: 'Import' }).click();
  await expect(page.getByText('Imported 6 locations')).toBeVisible();
  const tree = page.getByRole('list', { name: 'Location tree' });
  // Block B holds no row of its own (its cell shared a row with "Ground", which wins): Ground joins Level 2's block.
  const expected = [['Block A', '0'], ['Block A / Level 1', '1'], ['Block A / Level 1 / Unit 101', '2'], ['Block A / Level 2', '1'],
    ['Block A / Level 2 / Unit 201, east', '2'], ['Block A / Ground', '1']];
  const shown = async () => tree.getByRole('listitem').evaluateAll((all) => all.map((li) => [li.getAttribute('aria-label'), li.getAttribute('data-depth')]));
  await expect.poll(shown).toEqual(expected);

  // The export: one column per tier, one row per location, in the tree's order.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export' }).click()]);
  expect(download.suggestedFilename()).toBe('locations.xlsx');
  const xlsx = testInfo.outputPath('locations.xlsx');
  await download.saveAs(xlsx);
  expect(execFileSync('unzip', ['-p', xlsx, 'xl/workbook.xml']).toString()).toContain('name="Locations"');
  const sheetText = execFileSync('unzip', ['-p', xlsx, 'xl/sharedStrings.xml']).toString();
  for (const name of ['Tier 1', 'Tier 2', 'Tier 3', 'Block A', 'Level 1', 'Unit 101', 'Level 2', 'Unit 201, east', 'Ground']) expect(sheetText, name).toContain(`>${name}<`);

  // A location deleted with what is under it, then the exported sheet imported over the tree brings it back.
  await tree.getByRole('listitem', { name: 'Block A / Level 1', exact: true }).getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByRole('dialog')).toContainText('2 location(s) will be deleted');
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await expect(page.getByText('Location deleted')).toBeVisible();
  await expect.poll(async () => (await shown()).length).toBe(4);
  const [again] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: 'Import' }).click()]);
  await again.setFiles(xlsx);
  await expect(preview).toContainText('locations.xlsx: 6 locations');
  await expect(preview).toContainText('The project\'s 4 existing locations will be replaced.');
  await preview.getByRole('button', { name: 'Import' }).click();
  await expect(preview).toHaveCount(0);
  await expect(page.getByText('Imported 6 locations').last()).toBeVisible();
  await expect.poll(shown).toEqual(expected);
});
