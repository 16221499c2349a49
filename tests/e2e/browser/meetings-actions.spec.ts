import { expect, test, type APIRequestContext } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// The weekly action review: each action once (its latest carried copy) with the number it was raised
// under, late ones marked, closed ones out of the way until asked for.

async function ok(res: Awaited<ReturnType<APIRequestContext['post']>>) {
  expect(res.ok(), await res.text()).toBe(true);
  return res.json();
}

test('actions are listed once each, numbered where they were raised, overdue marked and closed ones hidden', async ({ page }) => {
  await namedUser(page.request, 'Pat', 'Manager', 'act');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const tools = `/api/organisation/${org}/tools/meetings`;
  const type = (await ok(await page.request.post(`${tools}/meeting-types`, { data: { name: 'Site Coordination', prefix: 'SCA' } }))).data.id;
  const section = (id: string, name: string, parentId: string | null, sortOrder: string) => ({ id, name, parentId, sortOrder });
  await ok(await page.request.post(`${tools}/${type}/template`, {
    data: { name: 'Agenda', sections: [section('safety', 'Safety', null, '1'), section('design', 'Design', null, '2'),
      section('structural', 'Structural', 'design', '1')] },
  }));
  const base = `/api/meetings/${org}/${project}`;
  const item = (sectionId: string, description: string, dueDate: string, status = 'open') =>
    ({ sectionId, description, dueDate, status, priority: 'high' });
  const first = (await ok(await page.request.post(base, {
    data: { meetingTypeId: type, title: 'Weekly site', meetingDate: '2026-03-02', attendees: [], items: [
      item('structural', 'Confirm crane base design', '2020-01-10'),
      item('safety', 'Renew the hoarding permit', '2099-01-01'),
      item('safety', 'Edge protection to Level 4', '2020-01-01', 'closed'),
    ] },
  }))).data.id;
  await ok(await page.request.patch(`${base}/${first}`, { data: { status: 'minutes' } }));
  // The follow-up carries the two open actions; the permit is closed in it.
  const second = (await ok(await page.request.post(`${base}/${first}/follow-up`, { data: {} }))).id;
  const secondItems = (await ok(await page.request.get(`${base}/${second}/page-data`))).items as { id: string; description: string }[];
  expect(secondItems.map((i) => i.description).sort()).toEqual(['Confirm crane base design', 'Renew the hoarding permit']);
  const permit = secondItems.find((i) => i.description === 'Renew the hoarding permit')!.id;
  await ok(await page.request.patch(`${base}/${second}/items`, { data: { itemId: permit, status: 'closed' } }));

  await page.goto(`/${org}/${project}/meetings/actions`);
  await expect(page.getByRole('heading', { name: 'Action Items' })).toBeVisible();
  const row = (text: string) => page.getByRole('row').filter({ hasText: text });
  const crane = row('Confirm crane base design');
  await expect(crane).toHaveCount(1);
  await expect(crane.getByRole('link')).toHaveText('SCA-2');
  await expect(crane.getByRole('cell', { name: '1.2.1.1', exact: true })).toBeVisible();
  await expect(crane).toContainText('10 Jan 2020');
  await expect(crane).toContainText('Overdue');
  await expect(row('Renew the hoarding permit')).toHaveCount(0);
  await expect(row('Edge protection to Level 4')).toHaveCount(0);

  // Closed actions on demand: each once, the permit as its closed copy, neither marked overdue.
  await page.getByRole('switch', { name: 'Show closed (2)' }).check();
  await expect(row('Renew the hoarding permit')).toHaveCount(1);
  await expect(row('Renew the hoarding permit').getByRole('link')).toHaveText('SCA-2');
  await expect(row('Renew the hoarding permit').getByRole('cell', { name: '1.1.1', exact: true })).toBeVisible();
  await expect(row('Edge protection to Level 4')).toHaveCount(1);
  await expect(row('Edge protection to Level 4').getByRole('link')).toHaveText('SCA-1');
  await expect(row('Edge protection to Level 4')).not.toContainText('Overdue');
  await expect(crane).toHaveCount(1);
  await page.getByRole('switch', { name: 'Show closed (2)' }).uncheck();
  await expect(row('Renew the hoarding permit')).toHaveCount(0);

  // The global search shows a meeting's date as the user reads dates, not as it travels.
  await page.goto(`/${org}/${project}/dashboard`);
  await expect(page.getByTestId('context-switcher')).not.toHaveText('Get Started');
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Search across all features...').fill('weekly site');
  const found = page.getByRole('dialog').getByRole('button', { name: /SCA-1 Weekly site/ });
  await expect(found).toContainText('Site Coordination · 2 Mar 2026');
  await expect(found).not.toContainText('2026-03-02');
});
