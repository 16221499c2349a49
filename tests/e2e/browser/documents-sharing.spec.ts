import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { expect, test, type Download, type Page } from '@playwright/test';
import { createVerifiedAccount } from './auth-accounts';
import { databasePath } from '../support/outbox';
import { pdf, registered } from './pdf-files';

// Getting documents out of the register against the real service: the selection downloaded as one
// PDF and as a ZIP (both read back), and a public link opened in a signed-out browser, where its
// documents download one by one and as a ZIP, until the link expires.

async function saved(download: Promise<Download>): Promise<{ name: string; path: string }> {
  const d = await download;
  return { name: d.suggestedFilename(), path: (await d.path())! };
}

const pageCount = (file: string) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file]).toString())![1]);
const pageText = (file: string, n: number) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), file, '-']).toString().trim();
const zipEntries = (file: string) => execFileSync('unzip', ['-Z1', file]).toString().trim().split('\n');
const zipEntry = (file: string, name: string) => execFileSync('unzip', ['-p', file, name]);

const row = (page: Page, number: string) => page.locator('tbody tr').filter({ has: page.getByRole('link', { name: number, exact: true }) });

test('the register downloads a selection as one PDF and as a ZIP, and shares it through a public link', async ({ page, browser }) => {
  await createVerifiedAccount(page.request);
  const org = (await (await page.request.post('/api/organisations', { data: { name: 'Sharing Builders', countryCode: 'AU' } })).json()).organisationId as string;
  const project = (await (await page.request.post('/api/add-project', { data: { name: 'Depot', organisationId: org } })).json()).projectId as string;
  const plan = pdf('A-101 sheet 1', 'A-101 sheet 2');
  const notes = Buffer.from('Pour at 7am, level 2.\n');
  await registered(page.request, org, project, { name: 'Ground floor plan.pdf', mimeType: 'application/pdf', buffer: plan }, 'A-101');
  await registered(page.request, org, project, { name: 'Footings.pdf', mimeType: 'application/pdf', buffer: pdf('S-201 footings') }, 'S-201');
  await registered(page.request, org, project, { name: 'Site notes.txt', mimeType: 'text/plain', buffer: notes }, 'N-001');

  await page.goto(`/${org}/${project}/documents/register`);
  await expect(row(page, 'A-101')).toBeVisible();

  // Two drawings combined: every page, in the selection's order.
  await row(page, 'A-101').getByRole('checkbox', { name: 'Select row' }).check();
  await row(page, 'S-201').getByRole('checkbox', { name: 'Select row' }).check();
  const combining = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download as Single PDF' }).click();
  const combined = await saved(combining);
  await expect(page.getByText('PDFs combined successfully')).toBeVisible();
  expect(combined.name).toBe('combined-documents.pdf');
  expect(pageCount(combined.path)).toBe(3);
  expect([1, 2, 3].map((n) => pageText(combined.path, n))).toEqual(['A-101 sheet 1', 'A-101 sheet 2', 'S-201 footings']);

  // With the notes in the selection the register refuses before asking the service.
  await row(page, 'N-001').getByRole('checkbox', { name: 'Select row' }).check();
  await page.getByRole('button', { name: 'Download as Single PDF' }).click();
  await expect(page.getByText('Cannot combine files: 1 file(s) are not PDFs')).toBeVisible();

  // All three as a ZIP: each file whole under its own name.
  const zipping = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download as Zip' }).click();
  const zip = await saved(zipping);
  await expect(page.getByText('ZIP file created successfully')).toBeVisible();
  expect(zip.name).toBe('Depot-documents.zip');
  expect(zipEntries(zip.path).sort()).toEqual(['Footings.pdf', 'Ground floor plan.pdf', 'Site notes.txt']);
  expect(zipEntry(zip.path, 'Ground floor plan.pdf').equals(plan)).toBe(true);

  // A public link to the plan and the notes, for 30 days.
  await row(page, 'S-201').getByRole('checkbox', { name: 'Select row' }).uncheck();
  await page.getByRole('button', { name: 'Public Link' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create Public Link' });
  await expect(dialog).toContainText('Create a public link to share 2 documents');
  await expect(dialog.getByRole('list', { name: 'Documents to Share' }).getByRole('listitem')).toHaveText(['A-101', 'N-001']);
  await dialog.getByLabel('Link Expiration').selectOption({ label: '30 days' });
  await dialog.getByRole('button', { name: 'Create Link' }).click();
  await expect(page.getByText('Public link created successfully')).toBeVisible();
  await expect(dialog).toContainText('• Expires in 30 days');
  await expect(dialog).toContainText('• 2 documents');
  const address = await dialog.getByLabel('Public link').inputValue();
  expect(address).toMatch(new RegExp(`^${new URL(page.url()).origin}/public/[A-Za-z0-9_-]{43}$`));

  // Opened signed out: the project, who shared it, and only the two documents.
  const visitor = await browser.newContext();
  const outside = await visitor.newPage();
  expect(await visitor.cookies()).toEqual([]);
  await outside.goto(address);
  await expect(outside.getByRole('heading', { name: 'Depot' })).toBeVisible();
  await expect(outside.getByText('Sharing Builders')).toBeVisible();
  await expect(outside.getByText('Accessed 1 time', { exact: true })).toBeVisible();
  await expect(outside.getByText('Expires in 30 days')).toBeVisible();
  await expect(outside.getByText('This link will expire in 30 days. Save any documents you need before then.')).toBeVisible();
  await expect(outside.getByTestId('shared-document')).toHaveCount(2);
  await expect(outside.getByTestId('shared-document').first()).toContainText('A-101');

  const one = outside.waitForEvent('download');
  await outside.getByRole('button', { name: 'Download A-101' }).click();
  const single = await saved(one);
  expect(single.name).toBe('Ground floor plan.pdf');
  expect(fs.readFileSync(single.path).equals(plan)).toBe(true);

  const all = outside.waitForEvent('download');
  await outside.getByRole('button', { name: 'Download All as ZIP' }).click();
  const shared = await saved(all);
  expect(shared.name).toBe('Depot-documents.zip');
  expect(zipEntries(shared.path)).toEqual(['Ground floor plan.pdf', 'Site notes.txt']);
  expect(zipEntry(shared.path, 'Site notes.txt').equals(notes)).toBe(true);

  // Once the link has expired (its expiry moved into the past), the page says so and nothing downloads.
  const token = address.slice(address.lastIndexOf('/') + 1);
  const hash = createHash('sha256').update(token).digest('hex');
  execFileSync('sqlite3', [databasePath(), `UPDATE public_document_links SET expires_at = '2020-01-01T00:00:00.000Z' WHERE token_hash = '${hash}'`]);
  await outside.reload();
  await expect(outside.getByRole('heading', { name: 'This link has expired' })).toBeVisible();
  await expect(outside.getByTestId('shared-document')).toHaveCount(0);
  expect((await outside.request.get(`${new URL(address).origin}/api/files/download?documentId=x&token=${token}`)).status()).toBe(410);
  await visitor.close();
});
