import { expect, test, type Browser, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { databasePath } from '../support/outbox';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser } from './context-helpers';
import { pdf } from './pdf-files';

// Project mail in the browser against the real service: composing to a person, a distribution group and
// an outside address (who receives the e-mail with its Reply-To token), answering in the thread, and a
// draft kept and sent later.

interface Team {
  org: string;
  project: string;
  partnerEmail: string;
  partnerOrg: string;
  partner: Page;
  close(): Promise<void>;
}

/** An owner's project with the default mail catalogue, a partner person (Pat Partner) who may send mail,
 *  and a distribution group "Site Crew" holding a third person (Gus Crew). */
async function team(page: Page, browser: Browser): Promise<Team> {
  await namedUser(page.request, 'Olive', 'Owner', 'mail');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const sender = await createProjectTemplate(page.request, project, 'Mail sender', ['can_view_mail', 'can_send_mail']);
  const partnerContext = await browser.newContext();
  const partnerEmail = await namedUser(partnerContext.request, 'Pat', 'Partner', 'mail');
  const partnerOrg = await createOrganisation(partnerContext.request);
  joinAsPartner(project, partnerOrg, partnerEmail, sender);
  const crewContext = await browser.newContext();
  const crewEmail = await namedUser(crewContext.request, 'Gus', 'Crew', 'mail');
  joinAsPartner(project, await createOrganisation(crewContext.request), crewEmail, sender);
  await crewContext.close();

  const form = await (await page.request.get(`/api/project/${org}/${project}/mail/create`)).json();
  const gus = (form.usersByOrg as { users: { name: string; organisationUserId: string }[] }[]).flatMap((o) => o.users).find((u) => u.name === 'Gus Crew');
  const group = await page.request.post('/api/directory/distribution-groups', { data: { name: 'Site Crew', projectId: project, organisationId: org } });
  expect(group.ok(), await group.text()).toBe(true);
  const groupId = (await group.json()).group.id as string;
  const added = await page.request.post(`/api/directory/distribution-groups/${groupId}/members`, { data: { organisationUserIds: [gus!.organisationUserId] } });
  expect(added.ok(), await added.text()).toBe(true);
  const partner = await partnerContext.newPage();
  return { org, project, partnerEmail, partnerOrg, partner, close: () => partnerContext.close() };
}

function outboxMessage(address: string): string {
  const quoted = `'${address.replaceAll("'", "''")}'`;
  return execFileSync('sqlite3', [databasePath(), `SELECT raw_message FROM outbox WHERE to_address = ${quoted} ORDER BY created_at DESC LIMIT 1`]).toString();
}

async function pick(page: Page, line: 'To' | 'Cc', typed: string, option: string | RegExp) {
  const input = page.getByRole('combobox', { name: `${line} recipients` });
  await input.fill(typed);
  await page.getByRole('option', { name: option }).first().click();
}

async function writeBody(page: Page, text: string) {
  const editor = page.getByRole('textbox', { name: 'Message' });
  await editor.click();
  await page.keyboard.type(text);
}

test('a mail to a person, a group and an outside address is numbered, e-mailed outside, and answered in its thread', async ({ page, browser }) => {
  const t = await team(page, browser);
  const outside = `consultant-${Date.now()}@outside.example`;
  await page.goto(`/${t.org}/${t.project}/mail/inbox`);
  await page.getByRole('button', { name: 'Create Mail' }).click();
  await page.getByRole('menuitem', { name: 'RFI' }).click();
  await expect(page).toHaveURL(/\/mail\/create\?type=/);

  await pick(page, 'To', 'Pat', /Pat Partner/);
  await pick(page, 'To', 'Site', /Site Crew/);
  const to = page.getByRole('combobox', { name: 'To recipients' });
  await to.fill(outside.toUpperCase());
  await expect(page.getByText(`Press Enter to invite ${outside} by email.`)).toBeVisible();
  await to.press('Enter');
  await expect(page.getByTestId('recipients-To').getByText('External')).toBeVisible();
  await page.getByLabel('Subject').fill('Slab edge set-out');
  await writeBody(page, 'Please confirm the slab edge set-out at grid A.');
  await page.getByRole('button', { name: 'Send', exact: true }).click();

  await expect(page.getByText('Mail sent successfully')).toBeVisible();
  await expect(page.getByTestId('mail-number')).toHaveText(/RFI-0001$/);
  const mailUrl = page.url();
  await expect(page.getByTestId('mail-body')).toContainText('Please confirm the slab edge set-out at grid A.');
  // Pat, Gus (through the group) and the outside address are the recipients.
  const mailId = mailUrl.split('/').pop()!;
  const item = await (await page.request.get(`/api/project/${t.org}/${t.project}/mail/${mailId}`)).json();
  expect((item.mailItem.recipients as { name: string }[]).map((r) => r.name).sort()).toEqual(['Gus Crew', 'Pat Partner', outside].sort());

  const message = outboxMessage(outside);
  expect(message).toMatch(/Reply-To: no-reply\+[A-Za-z0-9_-]{20,}@vanoku\.local\r\n/);
  expect(message).toContain('Slab edge set-out');

  // Pat answers from the mail page; the reply is prefilled and lands in the thread.
  await t.partner.goto(`/${t.partnerOrg}/${t.project}/mail/${mailId}`);
  await t.partner.getByRole('link', { name: 'Reply', exact: true }).click();
  await expect(t.partner.getByLabel('Subject')).toHaveValue('RE: Slab edge set-out');
  await expect(t.partner.getByTestId('recipients-To')).toContainText('Olive Owner');
  await writeBody(t.partner, 'Confirmed: 150 mm from grid A.');
  await t.partner.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(t.partner.getByText('Mail sent successfully')).toBeVisible();
  await expect(t.partner.getByTestId('mail-number')).toHaveText(/RFI-0002$/);

  await page.reload();
  const thread = page.getByTestId('mail-thread');
  await expect(thread.getByRole('listitem')).toHaveCount(2);
  await expect(thread.getByRole('listitem').nth(1)).toContainText('RE: Slab edge set-out');
  await expect(thread.getByRole('listitem').nth(1)).toContainText('replying to Olive Owner');
  await t.close();

});

test('a draft is kept, found among the drafts, and sent later with its number', async ({ page, browser }) => {
  const t = await team(page, browser);
  await page.goto(`/${t.org}/${t.project}/mail/create`);
  await page.getByLabel('Mail Type').selectOption({ label: 'Instruction' });
  await page.getByLabel('Subject').fill('Hoarding to gate 2');
  await writeBody(page, 'Extend the hoarding to gate 2 by Friday.');
  await page.getByRole('button', { name: 'Save Draft' }).click();
  await expect(page.getByText('Draft saved successfully')).toBeVisible();
  await expect(page).toHaveURL(/\/mail\/create\?edit=/);

  await page.goto(`/${t.org}/${t.project}/mail/drafts`);
  const row = page.getByRole('row').filter({ hasText: 'Hoarding to gate 2' });
  await expect(row).toBeVisible();
  await row.getByRole('link', { name: 'Edit' }).click();
  await expect(page.getByLabel('Subject')).toHaveValue('Hoarding to gate 2');
  await expect(page.getByRole('textbox', { name: 'Message' })).toContainText('Extend the hoarding to gate 2 by Friday.');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Please fill in all required fields.')).toBeVisible();
  await expect(page.getByText('At least one recipient is required')).toBeVisible();
  await pick(page, 'To', 'Pat', /Pat Partner/);
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Mail sent successfully')).toBeVisible();
  await expect(page.getByTestId('mail-number')).toHaveText(/SI-0001$/);

  await page.goto(`/${t.org}/${t.project}/mail/drafts`);
  await expect(page.getByText('No drafts.')).toBeVisible();
  await page.goto(`/${t.org}/${t.project}/mail/inbox`);
  await expect(page.getByRole('link', { name: /SI-0001$/ })).toBeVisible();
  await t.close();
});

test('documents chosen in the register go out with "Transmit via Mail" and then count as mailed', async ({ page, browser }) => {
  const t = await team(page, browser);
  const key = `projects/${t.project}/mail-test/${Date.now()}-S-101.pdf`;
  const stored = await page.request.post(`/api/files/storage?${new URLSearchParams({ key, projectId: t.project, organisationId: t.org })}`, {
    multipart: { file: { name: 'S-101.pdf', mimeType: 'application/pdf', buffer: pdf('S-101 Slab plan') } },
  });
  expect(stored.ok(), await stored.text()).toBe(true);
  const registered = await page.request.post('/api/documents/register/create', {
    data: { documentId: (await stored.json()).documentId, documentNumber: 'S-101', revision: 'C', title: 'Slab plan', organisationId: t.org, registered: true },
  });
  expect(registered.ok(), await registered.text()).toBe(true);

  await page.goto(`/${t.org}/${t.project}/documents/register`);
  const row = page.getByRole('row').filter({ has: page.getByRole('link', { name: 'S-101', exact: true }) });
  await expect(row.getByTitle(/Not sent in Mail yet/).first()).toBeVisible();
  await row.getByRole('checkbox', { name: 'Select row' }).check();
  await page.getByRole('link', { name: 'Transmit via Mail' }).click();
  await expect(page).toHaveURL(/\/mail\/create\?documents=/);
  await expect(page.getByTestId('compose-attachments')).toContainText('S-101 (C) Slab plan');
  await page.getByLabel('Mail Type').selectOption({ label: 'Transmittal' });
  await pick(page, 'To', 'Pat', /Pat Partner/);
  await page.getByLabel('Subject').fill('Slab plan for construction');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByTestId('mail-number')).toHaveText(/TRN-0001$/);
  await expect(page.getByTestId('mail-attachments')).toContainText('S-101 (C) Slab plan');

  await page.goto(`/${t.org}/${t.project}/documents/register`);
  await expect(row).toBeVisible();
  await expect(row.getByTitle(/Not sent in Mail yet/)).toHaveCount(0);
  await page.goto(`/${t.org}/${t.project}/documents/transmittals`);
  await expect(page.getByTestId('transmittal-matrix')).toContainText('TRN-0001');
  await expect(page.getByTestId('transmittal-matrix').getByRole('row').filter({ hasText: 'S-101' })).toContainText('C');
  await t.close();
});

test('the sidebar counts mails whose response is overdue, until the due date moves', async ({ page }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'mail-overdue');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const form = await (await page.request.get(`/api/project/${org}/${project}/mail/create`)).json();
  const mailType = (form.mailTypes as { id: string; name: string }[]).find((t) => t.name === 'RFI')!.id;
  const response = (form.mailResponses as { id: string }[])[0].id;
  const sent = await page.request.post(`/api/projects/${project}/mail?action=send`, {
    data: { mailType, to: ['surveyor@outside.example'], subject: 'Boundary pegs', body: '<p>Confirm the pegs.</p>', response, responseDate: '2020-03-02' },
  });
  expect(sent.ok(), await sent.text()).toBe(true);
  const mailId = (await sent.json()).id as string;

  await page.goto(`/${org}/${project}/dashboard`);
  // Seen on the folded Mail module, and on its Inbox entry once unfolded.
  const mailModule = page.getByRole('navigation').locator('summary').filter({ hasText: /^Mail/ });
  await expect(mailModule.getByTestId('nav-badge')).toHaveText('1');
  await mailModule.click();
  const inbox = page.getByRole('link', { name: /^Inbox/ });
  await expect(inbox.getByTestId('nav-badge')).toHaveText('1');
  const moved = await page.request.patch(`/api/project/${org}/${project}/mail/${mailId}`, { data: { response, responseDate: '2999-01-01' } });
  expect(moved.ok(), await moved.text()).toBe(true);
  // Once the page has the count again (none overdue), the badge is gone.
  const counted = page.waitForResponse((r) => r.url().endsWith(`/${project}/mail/overdue-count`));
  await page.reload();
  expect((await (await counted).json()).count).toBe(0);
  await expect(mailModule.getByTestId('nav-badge')).toHaveCount(0);
});

test('autosave keeps the mail being written as one draft, updated on each tick it changed', async ({ page }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'mail-autosave');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const drafts = async () => ((await (await page.request.get(`/api/project/${org}/${project}/mail/drafts`)).json()).drafts as { subject: string }[]).map((d) => d.subject);

  // The page's clock is the test's: each 30-second tick happens when the test moves it on.
  await page.clock.install();
  await page.goto(`/${org}/${project}/mail/create`);
  await page.getByLabel('Mail Type').selectOption({ label: 'RFI' });
  const to = page.getByRole('combobox', { name: 'To recipients' });
  await to.fill('surveyor@outside.example');
  await to.press('Enter');
  await page.getByRole('switch', { name: 'Autosave' }).check();
  await expect(page.getByText('Autosave activated - will save mail to drafts every 30 seconds')).toBeVisible();
  await page.clock.runFor(30_000);
  expect(await drafts()).toEqual([]); // no subject yet: nothing kept

  await page.getByLabel('Subject').fill('Boundary pegs');
  await writeBody(page, 'Please confirm the pegs on the east boundary.');
  await page.clock.runFor(30_000);
  await expect(page.getByText('Draft autosaved')).toBeVisible();
  await expect(page).toHaveURL(/\/mail\/create\?edit=/);
  expect(await drafts()).toEqual(['Boundary pegs']);

  await page.getByLabel('Subject').fill('Boundary pegs, east side');
  await page.clock.runFor(30_000);
  await expect.poll(drafts).toEqual(['Boundary pegs, east side']);

  // Reloading opens the draft as kept.
  await page.reload();
  await expect(page.getByLabel('Subject')).toHaveValue('Boundary pegs, east side');
  await expect(page.getByRole('textbox', { name: 'Message' })).toContainText('Please confirm the pegs on the east boundary.');
});

test('a mail\'s uploaded files download together as one ZIP', async ({ page }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'mail-zip');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  const form = await (await page.request.get(`/api/project/${org}/${project}/mail/create`)).json();
  const mailType = (form.mailTypes as { id: string; name: string }[]).find((t) => t.name === 'RFI')!.id;
  const files = [
    { name: 'Pour record.txt', mimeType: 'text/plain', buffer: Buffer.from('Level 2 slab poured 07:10.\n') },
    { name: 'Cylinders.csv', mimeType: 'text/csv', buffer: Buffer.from('cylinder,mpa\n1,32.5\n') },
  ];
  const attachments = [];
  for (const file of files) {
    const key = `projects/${project}/mail/${file.name.replace(/\s+/g, '-')}`;
    const stored = await page.request.post(`/api/files/storage?key=${encodeURIComponent(key)}&organisationId=${org}&projectId=${project}`, { multipart: { file } });
    expect(stored.ok(), await stored.text()).toBe(true);
    attachments.push({ attachmentType: 'local', name: file.name, key: (await stored.json()).key, size: file.buffer.length, type: file.mimeType });
  }
  const sent = await page.request.post(`/api/projects/${project}/mail?action=send`, {
    data: { mailType, to: ['engineer@outside.example'], subject: 'Pour record', body: '<p>Attached.</p>', attachments },
  });
  expect(sent.ok(), await sent.text()).toBe(true);

  await page.goto(`/${org}/${project}/mail/${(await sent.json()).id}`);
  const downloading = page.waitForEvent('download');
  await page.getByRole('link', { name: 'Download Local Files to Zip' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toMatch(/^\d{6} .*RFI-0001 Pour record - Attachments\.zip$/);
  const zip = (await download.path())!;
  expect(execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n').sort()).toEqual(['Cylinders.csv', 'Pour record.txt']);
  expect(execFileSync('unzip', ['-p', zip, 'Pour record.txt']).equals(files[0].buffer)).toBe(true);
});
