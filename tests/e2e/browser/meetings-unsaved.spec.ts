import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser } from './context-helpers';

// Notes typed on a meeting are never lost without a word: Issue and Follow-up save them first, issuing
// asks, and leaving the page with edits not yet saved asks "Discard unsaved changes?".

async function meetingOfNewProject(request: APIRequestContext): Promise<{ org: string; project: string; id: string }> {
  await namedUser(request, 'Una', 'Writer', 'mtg');
  const org = await createOrganisation(request);
  const project = await createProject(request, org);
  const type = await request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Site Coordination', prefix: 'SCM' } });
  expect(type.ok(), await type.text()).toBe(true);
  const created = await request.post(`/api/meetings/${org}/${project}`, {
    data: { meetingTypeId: (await type.json()).data.id, title: 'Weekly coordination', meetingDate: '2026-03-16' },
  });
  expect(created.ok(), await created.text()).toBe(true);
  return { org, project, id: (await created.json()).data.id };
}

async function savedMeeting(request: APIRequestContext, org: string, project: string, id: string) {
  const res = await request.get(`/api/meetings/${org}/${project}/${id}/page-data`);
  expect(res.ok()).toBe(true);
  return (await res.json()).meeting as { overview: string | null; location: string | null; status: string; meetingNumber: number };
}

const guard = (page: Page) => page.getByRole('dialog', { name: 'Discard unsaved changes?' });

test('edits typed before Issue and Follow-up are saved; issuing asks first', async ({ page }) => {
  const { org, project, id } = await meetingOfNewProject(page.request);
  const meetingUrl = `/${org}/${project}/meetings/${id}`;
  await page.goto(meetingUrl);
  await expect(page.getByRole('heading', { name: 'SCM-1 · Weekly coordination' })).toBeVisible();
  await page.getByLabel('Location').fill('Site office, Gate 2');
  await page.getByLabel('Overview').fill('Crane lift moved to Thursday.');

  // Cancelling the question issues nothing and keeps the edits on the page.
  await page.getByRole('button', { name: 'Issue' }).click();
  const ask = page.getByRole('dialog', { name: 'Issue Minutes' });
  await expect(ask).toContainText('cannot be undone');
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await expect(ask).toHaveCount(0);
  await expect(page.getByLabel('Overview')).toHaveValue('Crane lift moved to Thursday.');
  expect((await savedMeeting(page.request, org, project, id)).status).toBe('awaiting_minutes');

  await page.getByRole('button', { name: 'Issue' }).click();
  await ask.getByRole('button', { name: 'Issue Minutes' }).click();
  await expect(page.getByText('Minutes issued')).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/meetings$`));

  await page.goto(meetingUrl);
  await expect(page.getByLabel('Overview')).toHaveValue('Crane lift moved to Thursday.');
  await expect(page.getByLabel('Location')).toHaveValue('Site office, Gate 2');
  await expect(page.getByLabel('Overview')).toBeDisabled();
  const issued = await savedMeeting(page.request, org, project, id);
  expect([issued.status, issued.overview, issued.location]).toEqual(['minutes', 'Crane lift moved to Thursday.', 'Site office, Gate 2']);

  // The follow-up of a meeting with edits not yet saved: the edits are saved first, and a form that
  // cannot be saved refuses the follow-up with its message.
  await page.getByRole('button', { name: 'Follow-up' }).click();
  await expect(page.getByRole('heading', { name: 'SCM-2 · Weekly coordination' })).toBeVisible();
  const followUpUrl = page.url();
  await page.getByLabel('Title').fill('');
  await page.getByRole('button', { name: 'Follow-up' }).click();
  await expect(page.getByText('Title is required.')).toBeVisible();
  await expect(page.getByText('Please fill in all required fields.')).toBeVisible();
  expect(page.url()).toBe(followUpUrl);
  await page.getByLabel('Title').fill('Weekly coordination (moved)');
  await page.getByRole('button', { name: 'Follow-up' }).click();
  await expect(page.getByRole('heading', { name: 'SCM-3 · Weekly coordination (moved)' })).toBeVisible();
  const second = followUpUrl.split('/').pop()!;
  expect((await page.request.get(`/api/meetings/${org}/${project}/${second}/page-data`).then((r) => r.json())).meeting.title).toBe('Weekly coordination (moved)');
});

test('leaving a meeting with edits not yet saved asks; Cancel keeps them, Leave Page drops them', async ({ page }) => {
  const { org, project, id } = await meetingOfNewProject(page.request);
  const meetingUrl = new RegExp(`/${org}/${project}/meetings/${id}$`);
  await page.goto(`/${org}/${project}/meetings`);
  await page.getByRole('link', { name: 'SCM-1' }).click();
  await expect(page).toHaveURL(meetingUrl);

  // Nothing typed: the sidebar leaves without a question.
  await page.getByRole('link', { name: 'Project Dashboard' }).click();
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/dashboard$`));
  await page.goBack();
  await expect(page).toHaveURL(meetingUrl);

  const overview = page.getByLabel('Overview');
  await overview.fill('Draft notes of the walk-around');

  // A sidebar link asks; Cancel stays with the text.
  await page.getByRole('link', { name: 'Project Dashboard' }).click();
  await expect(guard(page)).toContainText('Your changes will be lost.');
  await guard(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(guard(page)).toHaveCount(0);
  await expect(page).toHaveURL(meetingUrl);
  await expect(overview).toHaveValue('Draft notes of the walk-around');

  // The browser's back asks too.
  await page.evaluate(() => history.back());
  await expect(guard(page)).toBeVisible();
  await guard(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page).toHaveURL(meetingUrl);
  await expect(overview).toHaveValue('Draft notes of the walk-around');

  // Leave Page goes where the user was going (back to the register); the text was not saved.
  await page.evaluate(() => history.back());
  await guard(page).getByRole('button', { name: 'Leave Page' }).click();
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/meetings$`));
  await expect(page.getByRole('heading', { name: 'Meetings' })).toBeVisible();
  expect((await savedMeeting(page.request, org, project, id)).overview).toBeNull();

  // Saved edits leave without a question.
  await page.goto(`/${org}/${project}/meetings/${id}`);
  await overview.fill('Walk-around notes');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('Meeting saved')).toBeVisible();
  await page.getByRole('link', { name: 'Project Dashboard' }).click();
  await expect(page).toHaveURL(new RegExp(`/${org}/${project}/dashboard$`));
  await expect(guard(page)).toHaveCount(0);
  expect((await savedMeeting(page.request, org, project, id)).overview).toBe('Walk-around notes');
});

test('the agenda template editor asks before its Back drops sections not yet saved', async ({ page }) => {
  await namedUser(page.request, 'Tess', 'Template', 'mtg');
  const org = await createOrganisation(page.request);
  const type = await page.request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Design', prefix: 'DC' } });
  expect(type.ok()).toBe(true);
  await page.goto(`/${org}/tools/meetings/${(await type.json()).data.id}`);
  await expect(page.getByRole('heading', { name: 'Edit Meeting Type' })).toBeVisible();
  await page.getByRole('button', { name: 'Add Section' }).click();
  await page.getByLabel('Section 1', { exact: true }).fill('Safety');
  await page.getByRole('button', { name: 'Back' }).click();
  await guard(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByLabel('Section 1', { exact: true })).toHaveValue('Safety');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('Template created')).toBeVisible();
  await page.getByRole('button', { name: 'Back' }).click();
  await expect(page).toHaveURL(new RegExp(`/${org}/tools/meetings$`));
  await expect(guard(page)).toHaveCount(0);
});
