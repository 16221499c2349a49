import { expect, test, type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { createOrganisation, createProject, namedUser } from './context-helpers';
import { pdf, registered } from './pdf-files';
import { png } from './pictures';

// What a mail carries besides its text, in the browser against the real service: a picture placed in
// the body (stored through the files layer, shown to readers, refused to strangers), and records picked
// from the project (a register document at its revision, an earlier mail) with the documents as one ZIP.

async function projectWithMail(page: Page) {
  await namedUser(page.request, 'Iris', 'Issuer', 'mail-attach');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org);
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses'])
    expect((await page.request.post(`/api/projects/${project}/mail/templates/${kind}/defaults`, { data: {} })).ok()).toBe(true);
  return { org, project };
}

async function startMail(page: Page, org: string, project: string, type: string, subject: string) {
  await page.goto(`/${org}/${project}/mail/create`);
  await page.getByLabel('Mail Type').selectOption({ label: type });
  const to = page.getByRole('combobox', { name: 'To recipients' });
  await to.fill(`consultant-${Date.now()}@outside.example`);
  await to.press('Enter');
  await page.getByLabel('Subject').fill(subject);
}

test('a picture placed in the body is stored, shown to the reader and refused to a stranger', async ({ page, browser }) => {
  const { org, project } = await projectWithMail(page);
  await startMail(page, org, project, 'RFI', 'Crack at column C4');
  await page.getByRole('textbox', { name: 'Message' }).click();
  await page.keyboard.type('See the crack below.');
  await page.getByTestId('image-picker').setInputFiles({ name: 'crack.png', mimeType: 'image/png', buffer: png(40, 30) });
  const placed = page.getByRole('textbox', { name: 'Message' }).getByRole('img', { name: 'crack.png' });
  await expect(placed).toHaveAttribute('src', new RegExp(`^/api/files/storage/projects/${project}/mail-images/`));
  const src = (await placed.getAttribute('src'))!;
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Mail sent successfully')).toBeVisible();

  const shown = page.getByTestId('mail-body').getByRole('img', { name: 'crack.png' });
  await expect(shown).toHaveAttribute('src', src);
  await expect.poll(() => shown.evaluate((i: HTMLImageElement) => (i.complete ? i.naturalWidth : 0))).toBe(40);

  const stranger = await browser.newContext();
  await namedUser(stranger.request, 'Sid', 'Stranger', 'mail-attach');
  expect((await stranger.request.get(src)).status()).toBe(404);
  await stranger.close();

  // Only pictures are taken.
  const text = await page.request.post(`/api/mail/images?${new URLSearchParams({ projectId: project, organisationId: org })}`, {
    multipart: { file: { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') } },
  });
  expect(text.status()).toBe(400);
});

test('a register document and an earlier mail picked from the project go out, the documents as one ZIP', async ({ page }) => {
  const { org, project } = await projectWithMail(page);
  await registered(page.request, org, project, { name: 'A-201.pdf', mimeType: 'application/pdf', buffer: pdf('A-201 Facade') }, 'A-201');
  await startMail(page, org, project, 'RFI', 'Facade joint width');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Mail sent successfully')).toBeVisible();

  await startMail(page, org, project, 'Transmittal', 'Facade drawings for construction');
  await page.getByRole('button', { name: 'Attach from Project' }).click();
  const picker = page.getByRole('dialog');
  await picker.getByRole('tab', { name: 'Documents' }).click();
  await picker.getByRole('button', { name: /A-201 sheet/ }).click();
  await picker.getByRole('tab', { name: 'Mail' }).click();
  await picker.getByRole('button', { name: /Facade joint width/ }).click();
  await picker.getByRole('button', { name: 'Attach 2' }).click();
  const listed = page.getByTestId('compose-attachments');
  await expect(listed.getByRole('listitem')).toHaveCount(2);
  await expect(listed).toContainText('Document: A-201 sheet');
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await expect(page.getByText('Mail sent successfully')).toBeVisible();

  // The document is named by the register with the revision that went out.
  const attachments = page.getByTestId('mail-attachments');
  await expect(attachments).toContainText('Document: A-201 (A) A-201 sheet');
  await expect(attachments).toContainText('Facade joint width');
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByText('Download Documents to Zip').click()]);
  expect(download.suggestedFilename()).toMatch(/^\d{6} .+ Facade drawings for construction - Documents\.zip$/);
  const zip = await readFile((await download.path())!);
  expect(zip.subarray(0, 4).toString('latin1')).toBe('PK\x03\x04');
  expect(zip.toString('latin1')).toContain('A-201 Facade');
});
