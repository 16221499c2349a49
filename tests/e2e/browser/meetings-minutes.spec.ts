import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { expect, test, type Download, type Page } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// Meetings as a project team uses them: a type with its agenda template, a meeting with attendees and
// items, comments with files, issued minutes, a follow-up carrying open business, and the exports.

/** The calendar file's properties, after unfolding its continuation lines. */
function calendarProperties(text: string): Map<string, string> {
  expect(text).toMatch(/\r\n$/);
  const lines = text.replace(/\r\n[ \t]/g, '').split('\r\n').filter(Boolean);
  for (const raw of text.split('\r\n')) expect(Buffer.byteLength(raw)).toBeLessThanOrEqual(75);
  return new Map(lines.map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1)] as [string, string]));
}

async function downloaded(page: Page, click: () => Promise<unknown>): Promise<{ download: Download; path: string }> {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return { download, path: (await download.path())! };
}

test('a meeting from a templated type: agenda, comment with a file, calendar file, minutes PDF, issue and follow-up', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'mtg');
  const org = await createOrganisation(page.request, uniqueName('Meeting Co'));
  const project = await createProject(page.request, org, uniqueName('Tower'));

  // The organisation's meeting type; the prefix keeps only letters, upper-cased.
  await page.goto(`/${org}/tools/meetings`);
  await page.getByLabel('Name').fill('Site Coordination');
  const prefix = page.getByLabel('Prefix');
  await prefix.pressSequentially('sc-9x');
  await expect(prefix).toHaveValue('SCX');
  await page.getByRole('button', { name: 'Add Meeting Type' }).click();
  await expect(page.getByText('Meeting type created')).toBeVisible();
  await page.getByRole('link', { name: 'Site Coordination' }).click();
  await expect(page.getByRole('heading', { name: 'Edit Meeting Type' })).toBeVisible();
  await page.getByRole('button', { name: 'Add Section' }).click();
  await page.getByLabel('Section 1', { exact: true }).fill('Safety');
  await page.getByRole('button', { name: 'Add Section' }).click();
  await page.getByLabel('Section 2', { exact: true }).fill('Design');
  await page.getByRole('button', { name: 'Add sub-section' }).nth(1).click();
  await page.getByLabel('Section 2.1', { exact: true }).fill('Structural');
  await page.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByText('Template created')).toBeVisible();

  // A new meeting with an attendee and an item kept on the page until it is saved.
  await page.goto(`/${org}/${project}/meetings`);
  await page.getByRole('button', { name: 'New Meeting' }).click();
  await page.getByRole('button', { name: 'Create Meeting' }).click();
  await expect(page.getByText('Meeting type is required.')).toBeVisible();
  await expect(page.getByText('Title is required.')).toBeVisible();
  await page.getByLabel('Meeting Type').selectOption({ label: 'Site Coordination (SCX)' });
  await page.getByLabel('Title').fill('Weekly coordination');
  await page.getByLabel('Date').fill('16/03/2026');
  await page.getByLabel('Start Time').fill('09:00');
  await page.getByLabel('End Time').fill('10:30');
  await page.getByLabel('Location').fill('Site office, Gate 2');
  await page.getByLabel('Recurring meeting').check();
  await page.getByLabel('Search people').fill('casey');
  await page.getByRole('button', { name: /^Casey Builder/ }).click();
  await expect(page.getByRole('heading', { name: 'Attendees (1)' })).toBeVisible();
  await page.getByRole('button', { name: 'Distribution' }).click();
  await expect(page.getByRole('button', { name: 'Present' })).toBeVisible();
  const structural = page.getByTestId('agenda-section').filter({ hasText: '2.1 Structural' });
  await structural.getByRole('button', { name: 'Add item' }).click();
  await page.getByRole('button', { name: 'Save item' }).click();
  await expect(page.getByText('Description is required')).toBeVisible();
  await page.getByLabel('Description').fill('Confirm crane base design; issue for review');
  await page.getByLabel('Priority').selectOption('high');
  await page.getByRole('button', { name: 'Save item' }).click();
  await page.getByRole('button', { name: 'Create Meeting' }).click();
  await expect(page.getByText('Meeting created')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'SCX-1 · Weekly coordination' })).toBeVisible();
  const meetingUrl = page.url();

  // On the saved meeting the item has its full number; a comment carries a file.
  const item = page.getByTestId('meeting-item').filter({ hasText: 'Confirm crane base design' });
  await expect(item.getByTestId('item-number')).toHaveText('1.2.1.1');
  await item.getByLabel('Comment files').setInputFiles({ name: 'crane-base.txt', mimeType: 'text/plain', buffer: Buffer.from('pad footing 4m') });
  await item.getByPlaceholder('Add a comment...').fill('Engineer to confirm bearing');
  await item.getByPlaceholder('Add a comment...').press('Enter');
  await expect(page.getByText('Comment added')).toBeVisible();
  await expect(item.getByTestId('item-comment')).toContainText('Engineer to confirm bearing');
  await expect(item.getByTestId('item-comment')).toContainText('crane-base.txt');

  // A meeting attachment marked to carry forward.
  await page.getByLabel('Upload Attachment').setInputFiles({ name: 'site-plan.txt', mimeType: 'text/plain', buffer: Buffer.from('plan') });
  await expect(page.getByText('File uploaded')).toBeVisible();
  const attachment = page.getByTestId('meeting-attachment').filter({ hasText: 'site-plan.txt' });
  await attachment.getByRole('switch').check();
  await expect(attachment).toContainText('Will carry forward to next meeting');

  // The calendar file.
  const ics = await downloaded(page, () => page.getByRole('button', { name: 'Download ICS' }).click());
  expect(ics.download.suggestedFilename()).toBe('SCX-1.ics');
  const calendar = readFileSync(ics.path, 'utf8');
  expect(calendar.startsWith('BEGIN:VCALENDAR\r\nVERSION:2.0\r\n')).toBe(true);
  expect(calendar.trimEnd().endsWith('END:VEVENT\r\nEND:VCALENDAR')).toBe(true);
  const props = calendarProperties(calendar);
  expect(props.get('UID')).toMatch(/@vanoku$/);
  expect(props.get('DTSTAMP')).toMatch(/^\d{8}T\d{6}Z$/);
  // A project without a time zone gets floating times, shown at the hour typed wherever the file is opened.
  expect(props.get('DTSTART')).toBe('20260316T090000');
  expect(props.get('DTEND')).toBe('20260316T103000');
  expect(calendar).not.toContain('TZID');
  expect(props.get('RRULE')).toBe('FREQ=WEEKLY');
  expect(props.get('SUMMARY')).toBe('SCX-1 Weekly coordination');
  expect(props.get('LOCATION')).toBe('Site office\\, Gate 2');

  // The minutes PDF.
  const pdf = await downloaded(page, () => page.getByRole('button', { name: 'PDF' }).click());
  const text = execFileSync('pdftotext', ['-layout', pdf.path, '-']).toString();
  for (const expected of ['Project: Tower', 'SCX-1', 'Weekly coordination', 'Type: Site Coordination', 'Location: Site office, Gate 2',
    'Awaiting Minutes', 'Attendees', 'Casey Builder', 'Present', '2.1 Structural', '1.2.1.1', 'Confirm crane base design', 'High',
    '[Casey Builder] Engineer to confirm bearing (Files: crane-base.txt)', 'Page 1 of 1']) expect(text).toContain(expected);
  // Sections without items of their own print no table.
  for (const empty of ['1 Safety', '2 Design']) expect(text).not.toContain(empty);

  // The sign-in QR code points at the public sign-in page of this meeting.
  await page.getByRole('button', { name: 'QR Sign-in' }).click();
  const qr = page.getByRole('dialog', { name: 'Meeting Sign-in QR Code' });
  await expect(qr).toContainText('SCX-1 · Weekly coordination');
  await expect(qr).toContainText('Scan to sign in to this meeting');
  await expect(qr.getByTestId('qr-address')).toHaveText(new RegExp(`/meetings/sign-in/${meetingUrl.split('/').pop()}$`));
  await expect(qr.getByRole('img')).toBeVisible();
  await page.keyboard.press('Escape');

  // Issuing the minutes, which cannot be undone, asks first; it makes the meeting read-only.
  await page.getByRole('button', { name: 'Issue' }).click();
  await page.getByRole('dialog', { name: 'Issue Minutes' }).getByRole('button', { name: 'Issue Minutes' }).click();
  await expect(page.getByText('Minutes issued')).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/meetings$`));
  await expect(page.getByRole('row', { name: /SCX-1/ })).toContainText('Minutes');
  await page.goto(meetingUrl);
  await expect(page.getByRole('heading', { name: 'SCX-1 · Weekly coordination' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Save' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Add item' })).toHaveCount(0);
  await expect(page.getByLabel('Title')).toBeDisabled();
  await expect(page.getByPlaceholder('Add a comment...')).toHaveCount(0);

  // The follow-up carries the open item with its original number and the marked attachment.
  await page.getByRole('button', { name: 'Follow-up' }).click();
  await expect(page.getByText('Follow-up meeting created')).toBeVisible();
  await expect(page.getByRole('heading', { name: 'SCX-2 · Weekly coordination' })).toBeVisible();
  const carried = page.getByTestId('meeting-item').filter({ hasText: 'Confirm crane base design' });
  await expect(carried).toContainText('Carried forward');
  await expect(carried.getByTestId('item-number')).toHaveText('1.2.1.1');
  await expect(page.getByTestId('meeting-attachment').filter({ hasText: 'site-plan.txt' })).toBeVisible();
  await expect(page.getByLabel('Date')).toHaveValue('23/03/2026');

  // The actions page lists the carried item once, as its copy in the follow-up, found by its section's name.
  await page.goto(`/${org}/${project}/meetings/actions`);
  await expect(page).toHaveTitle('Meeting Actions | Vanoku');
  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.getByPlaceholder('Search...').fill('structural');
  await expect(page.getByRole('link', { name: 'SCX-2' })).toBeVisible();
  await expect(page.getByRole('row').filter({ hasText: 'Confirm crane base design' })).toContainText('1.2.1.1');
  await expect(page.getByRole('link', { name: 'SCX-1' })).toHaveCount(0);
  await page.getByPlaceholder('Search...').fill('SCX-1');
  await expect(page.getByText('No action items.')).toBeVisible();
});

test('a project switches organisation meeting types off and on; types offered to new meetings follow', async ({ page }) => {
  await namedUser(page.request, 'Ada', 'Admin', 'mtg');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const [name, prefix] of [['Design', 'DC'], ['Safety', 'SF']])
    expect((await page.request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name, prefix } })).ok()).toBe(true);
  const offered = async () =>
    ((await (await page.request.get(`/api/meetings/${org}/${project}/create`)).json()).meetingTypes as { name: string }[]).map((t) => t.name);

  await page.goto(`/${org}/${project}/tools/meetings`);
  await expect(page.getByText('Organisation-level Meeting Types (available to all projects)')).toBeVisible();
  await page.getByLabel('Activate Design').uncheck();
  await expect(page.getByText('Meeting type deactivated', { exact: true })).toBeVisible();
  expect(await offered()).toEqual(['Safety']);
  await page.getByRole('button', { name: 'Deactivate All' }).click();
  await expect(page.getByText('All meeting types deactivated', { exact: true })).toBeVisible();
  expect(await offered()).toEqual([]);
  await page.getByRole('button', { name: 'Activate All', exact: true }).click();
  await expect(page.getByText('All meeting types activated', { exact: true })).toBeVisible();
  await expect(page.getByLabel('Activate Safety')).toBeChecked();
  expect(await offered()).toEqual(['Design', 'Safety']);
});

test('without the meeting permissions there is no create button and the service refuses', async ({ page, browser }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'mtg');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  const type = await page.request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Design', prefix: 'DC' } });
  expect(type.ok()).toBe(true);
  const typeId = (await type.json()).data.id;
  const viewer = await createProjectTemplate(page.request, project, 'Meeting viewer', ['can_view_meetings']);

  const context = await browser.newContext();
  const guest = await context.newPage();
  const email = await namedUser(guest.request, 'Gus', 'Guest', 'mtg');
  const partner = await createOrganisation(guest.request);
  joinAsPartner(project, partner, email, viewer);

  await guest.goto(`/${partner}/${project}/meetings`);
  await expect(guest.getByRole('heading', { name: 'Meetings' })).toBeVisible();
  await expect(guest.getByRole('button', { name: 'List' })).toBeVisible();
  await expect(guest.getByRole('button', { name: 'New Meeting' })).toHaveCount(0);
  const form = { meetingTypeId: typeId, title: 'Not allowed', meetingDate: '2026-04-01' };
  expect((await guest.request.post(`/api/meetings/${partner}/${project}`, { data: form })).status()).toBe(403);
  expect((await guest.request.get(`/api/meetings/${partner}/${project}/create`)).status()).toBe(403);

  // Someone outside the project learns nothing about it.
  const outsider = await browser.newContext();
  const stranger = await outsider.newPage();
  await namedUser(stranger.request, 'Sam', 'Stranger', 'mtg');
  const elsewhere = await createOrganisation(stranger.request);
  expect((await stranger.request.get(`/api/meetings/${elsewhere}/${project}`)).status()).toBe(404);
  expect((await stranger.request.get(`/api/meetings/${org}/${project}`)).status()).toBe(404);
  await context.close();
  await outsider.close();
});
