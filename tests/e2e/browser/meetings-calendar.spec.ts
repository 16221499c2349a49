import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// The register's month calendar: a meeting on its day, the coming occurrences of a recurring one in the
// following months, and each entry leading to its meeting.

const isoDay = (d: Date) => d.toISOString().slice(0, 10);
const monthName = (d: Date) => new Intl.DateTimeFormat('en-AU', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(d);

test('the calendar shows a recurring meeting on its day and its next occurrences a month on', async ({ page }) => {
  await namedUser(page.request, 'Cal', 'Endar', 'mtg');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const type = await page.request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Site Coordination', prefix: 'SCM' } });
  expect(type.ok()).toBe(true);
  const now = new Date();
  const held = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), 15));
  const created = await page.request.post(`/api/meetings/${org}/${project}`, {
    data: { meetingTypeId: (await type.json()).data.id, title: 'Weekly coordination', meetingDate: isoDay(held), isRecurring: true, recurrenceFrequency: 'weekly' },
  });
  expect(created.ok(), await created.text()).toBe(true);
  const id = (await created.json()).data.id;

  await page.goto(`/${org}/${project}/meetings`);
  await page.getByRole('button', { name: 'Calendar' }).click();
  await expect(page.getByText(monthName(held), { exact: true })).toBeVisible();
  const day = page.locator(`[data-date="${isoDay(held)}"]`);
  await expect(day).toContainText('Awaiting Minutes');
  await expect(day).toContainText('SCM-1 Weekly coordination');

  // The first weekly occurrence in the next month.
  const nextMonth = new Date(Date.UTC(held.getUTCFullYear(), held.getUTCMonth() + 1, 1));
  let occurrence = held;
  while (occurrence < nextMonth) occurrence = new Date(occurrence.getTime() + 7 * 86_400_000);
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText(monthName(nextMonth), { exact: true })).toBeVisible();
  const later = page.locator(`[data-date="${isoDay(occurrence)}"]`);
  await expect(later).toContainText('Scheduled (recurring)');
  await later.getByRole('link').click();
  await expect(page).toHaveURL(new RegExp(`/meetings/${id}$`));
  await expect(page.getByRole('heading', { name: 'SCM-1 · Weekly coordination' })).toBeVisible();
});
