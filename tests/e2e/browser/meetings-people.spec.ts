import { expect, test, type APIRequestContext, type Browser } from '@playwright/test';
import { PASSWORD } from './auth-accounts';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// Meetings and the people of a project: deleting only the latest meeting of a series, distribution
// groups and e-mail opt-outs in the attendees, a responsible person picked by searching, and signing in
// to a meeting from its QR code.

interface Team {
  org: string;
  project: string;
  typeId: string;
  partnerEmail: string;
  partner: APIRequestContext;
  close(): Promise<void>;
}

/** An owner's project with a meeting type (agenda: General) and a partner person, Pat Partner, who may view meetings. */
async function team(request: APIRequestContext, browser: Browser): Promise<Team> {
  await namedUser(request, 'Olive', 'Owner', 'mtgp');
  const org = await createOrganisation(request);
  const project = await createProject(request, org, uniqueName('Tower'));
  const type = await request.post(`/api/organisation/${org}/tools/meetings/meeting-types`, { data: { name: 'Site Meeting', prefix: 'SM' } });
  expect(type.ok()).toBe(true);
  const typeId = (await type.json()).data.id as string;
  const template = await request.post(`/api/organisation/${org}/tools/meetings/${typeId}/template`, {
    data: { name: 'Site Meeting', sections: [{ id: 's1', name: 'General', parentId: null, sortOrder: '1' }] },
  });
  expect(template.ok(), await template.text()).toBe(true);
  const viewer = await createProjectTemplate(request, project, 'Meeting viewer', ['can_view_meetings']);
  const context = await browser.newContext();
  const partnerEmail = await namedUser(context.request, 'Pat', 'Partner', 'mtgp');
  joinAsPartner(project, await createOrganisation(context.request), partnerEmail, viewer);
  return { org, project, typeId, partnerEmail, partner: context.request, close: () => context.close() };
}

/** The organisation-user ids of the project's people by name, as the meeting form offers them. */
async function people(request: APIRequestContext, org: string, project: string): Promise<Map<string, string>> {
  const form = await (await request.get(`/api/meetings/${org}/${project}/create`)).json();
  return new Map((form.usersByOrg as { users: { name: string; orgUserId: string }[] }[]).flatMap((o) => o.users.map((u) => [u.name, u.orgUserId] as const)));
}

async function createMeeting(request: APIRequestContext, t: Team, title: string, attendees: object[] = []): Promise<string> {
  const res = await request.post(`/api/meetings/${t.org}/${t.project}`, { data: { meetingTypeId: t.typeId, title, meetingDate: '2026-05-04', startTime: '07:00', attendees } });
  expect(res.ok(), await res.text()).toBe(true);
  return (await res.json()).data.id;
}

test('only the most recent meeting of a series offers Delete, and the service refuses the earlier ones', async ({ page, browser }) => {
  const t = await team(page.request, browser);
  const first = await createMeeting(page.request, t, 'Prestart 1');
  const second = await createMeeting(page.request, t, 'Prestart 2');

  const refused = await page.request.delete(`/api/meetings/${t.org}/${t.project}/${first}`, { data: {} });
  expect(refused.status()).toBe(409);
  expect((await refused.json()).error).toBe('Only the most recent meeting of a series can be deleted. Delete the later meetings first.');

  await page.goto(`/${t.org}/${t.project}/meetings/${first}`);
  await expect(page.getByRole('heading', { name: 'SM-1 · Prestart 1' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Delete', exact: true })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'More actions' })).toHaveCount(0);

  await page.goto(`/${t.org}/${t.project}/meetings`);
  const row = (n: string) => page.getByRole('row').filter({ has: page.getByRole('link', { name: n, exact: true }) });
  await expect(row('SM-1').getByRole('button', { name: 'Delete Meeting' })).toHaveCount(0);
  await row('SM-2').getByRole('button', { name: 'Delete Meeting' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(page.getByText('Meeting deleted successfully')).toBeVisible();
  await expect(row('SM-2')).toHaveCount(0);
  // The earlier meeting is now the latest of its series.
  await expect(row('SM-1').getByRole('button', { name: 'Delete Meeting' })).toBeVisible();
  await page.goto(`/${t.org}/${t.project}/meetings/${first}`);
  await page.getByRole('button', { name: 'More actions' }).click();
  await page.getByRole('menuitem', { name: 'Delete Meeting' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete', exact: true }).click();
  await expect(page.getByText('Meeting deleted')).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`/${t.org}/${t.project}/meetings$`));
  expect((await page.request.get(`/api/meetings/${t.org}/${t.project}/${second}/page-data`)).status()).toBe(404);
  await t.close();
});

test('a distribution group adds its members as attendees, opted-out people are marked, and the responsible person is searched for', async ({ page, browser }) => {
  const t = await team(page.request, browser);
  // Pat switches every meeting e-mail off in their own notification choices.
  const prefs = await t.partner.patch('/api/settings/preferences/notification-preferences', {
    data: { meetings: { minutesIssued: false, scheduled: false, actionItemAssigned: false } },
  });
  expect(prefs.ok(), await prefs.text()).toBe(true);
  // The group is made through the service, as the directory page makes it.
  const ids = await people(page.request, t.org, t.project);
  const created = await page.request.post('/api/directory/distribution-groups', { data: { name: 'Site team', description: 'Everyone on site', projectId: t.project, organisationId: t.org } });
  expect(created.ok(), await created.text()).toBe(true);
  const group = (await created.json()).group.id;
  const members = await page.request.post(`/api/directory/distribution-groups/${group}/members`, {
    data: { organisationUserIds: [ids.get('Olive Owner'), ids.get('Pat Partner')] },
  });
  expect((await members.json()).addedMembers).toHaveLength(2);

  await page.goto(`/${t.org}/${t.project}/meetings/create`);
  await page.getByLabel('Meeting Type').selectOption({ label: 'Site Meeting (SM)' });
  await page.getByLabel('Title').fill('Site coordination');
  await page.getByLabel('Date').fill('04/05/2026');
  await expect(page.getByTestId('content').getByText('Distribution Groups')).toBeVisible();
  await page.getByRole('button', { name: 'Add group Site team' }).click();
  await expect(page.getByRole('heading', { name: 'Attendees (2)' })).toBeVisible();
  const attendee = (name: string) => page.getByRole('row').filter({ hasText: name });
  await expect(attendee('Pat Partner')).toContainText('This user has opted out of meeting email notifications');
  await expect(attendee('Olive Owner').getByTestId('opted-out')).toHaveCount(0);
  // Adding the group again adds nobody twice.
  await page.getByRole('button', { name: 'Add group Site team' }).click();
  await expect(page.getByRole('heading', { name: 'Attendees (2)' })).toBeVisible();

  const general = page.getByTestId('agenda-section').filter({ hasText: 'General' });
  await general.getByRole('button', { name: 'Add item' }).click();
  await page.getByLabel('Description').fill('Submit the scaffold inspection record');
  await expect(page.getByRole('button', { name: 'Person' })).toHaveText(/Assign\.\.\./);
  await page.getByRole('button', { name: 'Person' }).click();
  const search = page.getByRole('combobox', { expanded: true });
  await expect(search).toHaveAttribute('placeholder', 'Search people...');
  await search.fill('pat');
  await expect(page.getByRole('option', { name: /Olive Owner/ })).toHaveCount(0);
  await page.getByRole('option', { name: /Pat Partner/ }).click();
  await expect(page.getByRole('button', { name: 'Person' })).toHaveText(/Pat Partner/);
  await page.getByRole('button', { name: 'Save item' }).click();
  await page.getByRole('button', { name: 'Create Meeting' }).click();
  await expect(page.getByText('Meeting created')).toBeVisible();
  await expect(page.getByTestId('meeting-item').filter({ hasText: 'Submit the scaffold inspection record' })).toContainText('Responsibility: Pat Partner');
  await expect(attendee('Pat Partner')).toContainText('This user has opted out of meeting email notifications');
  await t.close();
});

test('the QR sign-in address signs a signed-out attendee in and records them present', async ({ page, browser }) => {
  const t = await team(page.request, browser);
  const ids = await people(page.request, t.org, t.project);
  const id = await createMeeting(page.request, t, 'Toolbox talk', [{ orgUserId: ids.get('Pat Partner'), attendanceStatus: 'absent' }]);
  await page.goto(`/${t.org}/${t.project}/meetings/${id}`);
  await page.getByRole('button', { name: 'QR Sign-in' }).click();
  const address = new URL((await page.getByRole('dialog').getByTestId('qr-address').textContent())!.trim());
  expect(address.pathname).toBe(`/meetings/sign-in/${id}`);

  // Pat scans the code on a device that is not signed in: sign-in first, then back to the meeting.
  const phone = await browser.newContext();
  const scan = await phone.newPage();
  await scan.goto(address.pathname);
  await expect(scan).toHaveURL(/\/auth\?returnTo=/);
  await scan.getByLabel('Email').fill(t.partnerEmail);
  await scan.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await scan.getByRole('button', { name: 'Log in' }).click();
  await expect(scan).toHaveURL(new RegExp(`/meetings/sign-in/${id}$`));
  const meeting = scan.getByRole('region', { name: 'Meeting' });
  await expect(meeting).toContainText('SM-1 · Toolbox talk');
  await expect(meeting).toContainText('4 May 2026');
  await scan.getByRole('button', { name: 'Record my attendance' }).click();
  await expect(scan.getByText('Your attendance has been recorded')).toBeVisible();
  await expect(scan.getByRole('status')).toContainText('Present');
  await scan.getByRole('link', { name: 'Open the meeting' }).click();
  await expect(scan.getByRole('heading', { name: 'SM-1 · Toolbox talk' })).toBeVisible();

  await page.reload();
  await expect(page.getByRole('row').filter({ hasText: 'Pat Partner' }).getByRole('button', { name: 'Present' })).toBeVisible();

  // Someone who is not a person of the project is told so, and nothing is recorded.
  const outsider = await browser.newContext();
  const stranger = await outsider.newPage();
  await namedUser(stranger.request, 'Sam', 'Stranger', 'mtgp');
  await stranger.goto(address.pathname);
  await expect(stranger.getByRole('alert')).toHaveText("Only people of this meeting's project can sign in to it. Ask the organiser to add you to the project.");
  await expect(stranger.getByRole('button', { name: 'Record my attendance' })).toHaveCount(0);
  await phone.close();
  await outsider.close();
  await t.close();
});
