import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { startS3Server, type RunningS3 } from '../support/s3';
import { startService, type RunningService } from '../support/service';
import { createVerifiedAccount } from './auth-accounts';
import { pdf, registered } from './pdf-files';
import { png } from './pictures';

// A service of its own whose files live in an S3-compatible store (a real server on loopback): a picture
// uploaded, its thumbnail and preview shown, downloaded whole and removed; register documents combined
// into one PDF and zipped from the store.
let s3: RunningS3;
let service: RunningService;

test.beforeAll(async () => {
  s3 = await startS3Server();
  const { args, env } = s3.settings('tenant');
  service = await startService({ extraArgs: args, env });
});

test.afterAll(async () => {
  await service?.stop();
  await s3?.stop();
});


test('with files in an S3 store a picture shows its thumbnail and preview, downloads byte-identical and is deleted', async ({ browser }) => {
  const context = await browser.newContext({ baseURL: service.origin });
  const page = await context.newPage();
  await createVerifiedAccount(page.request, undefined, undefined, service);
  const org = await page.request.post('/api/organisations', { data: { name: 'Object Store Builders', countryCode: 'AU' } });
  expect(org.ok(), await org.text()).toBe(true);
  const organisationId = (await org.json()).organisationId as string;
  const prj = await page.request.post('/api/add-project', { data: { name: 'Depot', organisationId } });
  expect(prj.ok(), await prj.text()).toBe(true);
  const projectId = (await prj.json()).projectId as string;

  await page.goto(`/${organisationId}/${projectId}/files`);
  await expect(page.getByText('No attachments added')).toBeVisible();
  const picture = png(300, 180);
  await page.getByTestId('file-input').setInputFiles({ name: 'north elevation.png', mimeType: 'image/png', buffer: picture });

  const row = page.getByTestId('attachment').filter({ hasText: 'north elevation.png' });
  const thumb = row.getByTestId('file-thumbnail');
  await expect(thumb).toBeVisible();
  await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);
  // The picture and the thumbnail made from it are objects of the store, under the service's prefix.
  const objects = await s3.objects();
  expect(objects.filter((k) => k.startsWith('tenant/documents/') && k.endsWith('north-elevation.png'))).toHaveLength(1);
  expect(objects.filter((k) => k.startsWith('tenant/_thumbnails/'))).toHaveLength(1);

  await row.getByRole('button', { name: 'Preview' }).click();
  const preview = page.getByTestId('file-preview').locator('img');
  await expect.poll(() => preview.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(300);
  await page.keyboard.press('Escape');

  const downloading = page.waitForEvent('download');
  await row.getByRole('button', { name: 'Download' }).click();
  const download = await downloading;
  expect(fs.readFileSync((await download.path())!).equals(picture)).toBe(true);

  await row.getByRole('button', { name: 'Remove north elevation.png' }).click();
  await expect(page.getByText('No attachments added')).toBeVisible();
  // The picture and its thumbnail leave the store with it.
  await expect.poll(async () => (await s3.objects()).filter((k) => /^tenant\/(documents|_thumbnails)\//.test(k))).toEqual([]);
  await context.close();
});

test('register documents kept in an S3 store are combined into one PDF and zipped whole', async ({ browser }) => {
  const context = await browser.newContext({ baseURL: service.origin });
  const page = await context.newPage();
  await createVerifiedAccount(page.request, undefined, undefined, service);
  const org = (await (await page.request.post('/api/organisations', { data: { name: 'Bucket Builders', countryCode: 'AU' } })).json()).organisationId as string;
  const project = (await (await page.request.post('/api/add-project', { data: { name: 'Wharf', organisationId: org } })).json()).projectId as string;
  const plan = pdf('W-101 deck 1', 'W-101 deck 2');
  await registered(page.request, org, project, { name: 'Deck plan.pdf', mimeType: 'application/pdf', buffer: plan }, 'W-101');
  await registered(page.request, org, project, { name: 'Piles.pdf', mimeType: 'application/pdf', buffer: pdf('S-301 piles') }, 'S-301');
  expect((await s3.objects()).filter((k) => k.startsWith('tenant/documents/'))).toHaveLength(2);

  await page.goto(`/${org}/${project}/documents/register`);
  const row = (n: string) => page.locator('tbody tr').filter({ has: page.getByRole('link', { name: n, exact: true }) });
  await row('S-301').getByRole('checkbox', { name: 'Select row' }).check();
  await row('W-101').getByRole('checkbox', { name: 'Select row' }).check();
  const combining = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download as Single PDF' }).click();
  const combined = (await (await combining).path())!;
  await expect(page.getByText('PDFs combined successfully')).toBeVisible();
  const pageText = (n: number) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), combined, '-']).toString().trim();
  expect([1, 2, 3].map(pageText)).toEqual(['S-301 piles', 'W-101 deck 1', 'W-101 deck 2']);

  const zipping = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Download as Zip' }).click();
  const zip = (await (await zipping).path())!;
  await expect(page.getByText('ZIP file created successfully')).toBeVisible();
  expect(execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n').sort()).toEqual(['Deck plan.pdf', 'Piles.pdf']);
  expect(execFileSync('unzip', ['-p', zip, 'Deck plan.pdf']).equals(plan)).toBe(true);
  await context.close();
});
