import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// How meeting pages read at the window's default size: numbers on one line, one main region, an issued
// meeting that looks read-only with its Delete out of the main buttons, and attendees removed as such.

test('meeting pages at 1200 px: numbers, regions, issued look and removing an attendee', async ({ page }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await namedUser(page.request, 'Olive', 'Owner', 'look');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const type = await page.request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Coordination', prefix: 'COORDX' } });
  expect(type.ok()).toBe(true);
  const typeId = (await type.json()).data.id as string;
  const base = `/api/meetings/${org}/${project}`;
  const form = await (await page.request.get(`${base}/create`)).json();
  const olive = (form.usersByOrg as { users: { name: string; orgUserId: string }[] }[]).flatMap((o) => o.users).find((u) => u.name === 'Olive Owner')!;
  const ids: string[] = [];
  for (const title of ['Weekly coordination with the design team', 'Weekly coordination with the design team again']) {
    const res = await page.request.post(base, {
      data: { meetingTypeId: typeId, title, meetingDate: '2026-05-04', attendees: [{ orgUserId: olive.orgUserId, attendanceStatus: 'present' }] },
    });
    expect(res.ok(), await res.text()).toBe(true);
    ids.push((await res.json()).data.id);
  }

  // Each number on one line: an inline link broken over two lines has two boxes.
  await page.goto(`/${org}/${project}/meetings`);
  for (const n of ['COORDX-1', 'COORDX-2']) {
    const link = page.getByRole('link', { name: n, exact: true });
    await expect(link).toBeVisible();
    expect(await link.evaluate((el) => el.getClientRects().length)).toBe(1);
  }

  // Removing an attendee asks about the attendee, not about deleting a person.
  await page.goto(`/${org}/${project}/meetings/${ids[1]}`);
  await expect(page.getByRole('heading', { name: 'COORDX-2 · Weekly coordination with the design team again' })).toBeVisible();
  await expect(page.locator('main')).toHaveCount(1);
  await page.getByRole('button', { name: 'Remove Olive Owner' }).click();
  const ask = page.getByRole('dialog', { name: 'Remove Attendee' });
  await expect(ask).toContainText('Remove Olive Owner from the attendees of this meeting?');
  await expect(ask).not.toContainText('delete');
  await ask.getByRole('button', { name: 'Remove', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'Attendees (0)' })).toBeVisible();

  // An issued meeting reads as a record: a notice, fields without their boxes, no Delete among the main buttons.
  expect((await page.request.patch(`${base}/${ids[1]}`, { data: { status: 'minutes' } })).ok()).toBe(true);
  await page.reload();
  await expect(page.getByTestId('issued-notice')).toContainText('This meeting is read-only');
  const title = page.getByLabel('Title');
  await expect(title).toBeDisabled();
  expect(await title.evaluate((el) => getComputedStyle(el).borderTopColor)).toBe('rgba(0, 0, 0, 0)');
  await expect(page.getByRole('button', { name: 'Delete', exact: true })).toHaveCount(0);
  await page.getByRole('button', { name: 'More actions' }).click();
  await expect(page.getByRole('menuitem', { name: 'Delete Meeting' })).toBeVisible();
});
