import { expect, test, type Page } from '@playwright/test';
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createVerifiedAccount } from './auth-accounts';
import { png } from './pictures';


/** Writes `mib` random megabytes, each stamped with its index so no two parts are alike; answers their SHA-256. */
function writeRandomFile(file: string, mib: number): string {
  const hash = createHash('sha256');
  const fd = fs.openSync(file, 'w');
  const block = randomBytes(1024 * 1024);
  for (let i = 0; i < mib; i++) {
    block.writeUInt32BE(i, 0);
    fs.writeSync(fd, block);
    hash.update(block);
  }
  fs.closeSync(fd);
  return hash.digest('hex');
}

/** Signs a new account in, with its own organisation and project; answers their ids. */
async function projectOfNewAccount(page: Page): Promise<{ org: string; project: string }> {
  const email = await createVerifiedAccount(page.request);
  const org = await page.request.post('/api/organisations', { data: { name: `Files ${email}`, countryCode: 'AU' } });
  expect(org.ok(), await org.text()).toBe(true);
  const organisationId = (await org.json()).organisationId as string;
  const prj = await page.request.post('/api/add-project', { data: { name: 'Depot', organisationId } });
  expect(prj.ok(), await prj.text()).toBe(true);
  return { org: organisationId, project: (await prj.json()).projectId as string };
}

/** SHA-256 of a stored file as the service streams it, read with the page's session. */
async function servedHash(page: Page, path: string): Promise<{ hash: string; size: number }> {
  const cookie = (await page.context().cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
  return new Promise((resolve, reject) => {
    http
      .get(new URL(path, page.url()), { headers: { Cookie: cookie } }, (res) => {
        if (res.statusCode !== 200) return reject(new Error(`status ${res.statusCode}`));
        const hash = createHash('sha256');
        let size = 0;
        res.on('data', (d: Buffer) => {
          hash.update(d);
          size += d.length;
        });
        res.on('end', () => resolve({ hash: hash.digest('hex'), size }));
      })
      .on('error', reject);
  });
}

test('a picture is uploaded with progress, shows its thumbnail and preview and downloads byte-identical', async ({ page }) => {
  const { org, project } = await projectOfNewAccount(page);
  await page.goto(`/${org}/${project}/files`);
  await expect(page.getByRole('heading', { name: 'Files' })).toBeVisible();
  await expect(page.getByText('No attachments added')).toBeVisible();

  const picture = png(320, 200);
  await page.getByTestId('file-input').setInputFiles({ name: 'Level 2 #3 100% plan.png', mimeType: 'image/png', buffer: picture });

  const row = page.getByTestId('attachment').filter({ hasText: 'Level 2 #3 100% plan.png' });
  await expect(row).toBeVisible();
  await expect(row).toContainText('png · ');
  // The thumbnail the service made has loaded.
  const thumb = row.getByTestId('file-thumbnail');
  await expect(thumb).toBeVisible();
  await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(0);

  await row.getByRole('button', { name: 'Preview' }).click();
  const preview = page.getByTestId('file-preview').locator('img');
  await expect.poll(() => preview.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(320);
  // The preview takes the window, fits the picture and zooms in steps.
  const dialog = page.getByRole('dialog', { name: 'Level 2 #3 100% plan.png' });
  expect((await dialog.boundingBox())!.width).toBeGreaterThan(page.viewportSize()!.width * 0.9);
  const level = dialog.getByTestId('zoom-level');
  await expect(level).toHaveText('Fit');
  const shownWidth = async () => Math.round((await preview.boundingBox())!.width);
  await expect.poll(shownWidth).toBe(320);
  await dialog.getByRole('button', { name: 'Zoom in' }).click();
  await expect(level).toHaveText('125%');
  await expect.poll(shownWidth).toBe(400);
  await dialog.getByRole('button', { name: 'Zoom out' }).click();
  await dialog.getByRole('button', { name: 'Zoom out' }).click();
  await expect(level).toHaveText('75%');
  await expect.poll(shownWidth).toBe(240);
  await dialog.getByRole('button', { name: 'Fit', exact: true }).click();
  await expect(level).toHaveText('Fit');
  await expect.poll(shownWidth).toBe(320);
  await page.keyboard.press('Escape');

  const downloading = page.waitForEvent('download');
  await row.getByRole('button', { name: 'Download' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe('Level 2 #3 100% plan.png');
  expect(fs.readFileSync((await download.path())!).equals(picture)).toBe(true);

  // Stored under a key whose name lost its spaces, '#' and '%'.
  const listed = await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`);
  const [doc] = (await listed.json()).documents;
  expect(doc.storageKey).toMatch(/^documents\/[A-Za-z0-9_-]{21}-Level-2-3-100-plan\.png$/);
});

test('a spreadsheet offered for preview says it cannot be previewed instead of drawing a broken picture', async ({ page }) => {
  const { org, project } = await projectOfNewAccount(page);
  await page.goto(`/${org}/${project}/files`);
  await page.getByTestId('file-input').setInputFiles({ name: 'quantities.csv', mimeType: 'text/csv', buffer: Buffer.from('item,qty\nrebar,12\n') });
  const row = page.getByTestId('attachment').filter({ hasText: 'quantities.csv' });
  await row.getByRole('button', { name: 'Preview' }).click();
  const preview = page.getByTestId('file-preview');
  await expect(preview).toHaveText('Preview not available');
  await expect(preview.locator('img, iframe')).toHaveCount(0);
});

test('a 600 MiB file goes in parts with progress and comes back byte-identical', async ({ page }, testInfo) => {
  test.setTimeout(300_000);
  const { org, project } = await projectOfNewAccount(page);

  const file = testInfo.outputPath('site-model.ifc');
  const size = 600 * 1024 * 1024;
  const expected = writeRandomFile(file, 600);

  try {
    const parts: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PUT' && r.url().includes('/api/files/multipart/')) parts.push(new URL(r.url()).pathname);
    });
    await page.goto(`/${org}/${project}/files`);
    await page.getByTestId('file-input').setInputFiles(file);

    const bar = page.getByRole('progressbar', { name: 'Uploading site-model.ifc' });
    await expect(bar).toBeVisible();
    await expect.poll(async () => Number(await bar.getAttribute('aria-valuenow')), { timeout: 120_000 }).toBeGreaterThan(20);

    const row = page.getByTestId('attachment').filter({ hasText: 'site-model.ifc' });
    await expect(row).toBeVisible({ timeout: 240_000 });
    await expect(row).toContainText('600.0MB');
    await expect(bar).toBeHidden();
    expect(parts.map((p) => p.split('/').pop())).toEqual(['1', '2', '3', '4', '5', '6']);

    const listed = await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`);
    const doc = (await listed.json()).documents.find((d: { fileName: string }) => d.fileName === 'site-model.ifc');
    expect(doc).toMatchObject({ contentLength: size, contentType: 'application/ifc' });
    const served = await servedHash(page, `/api/files/storage/${doc.storageKey}?download=true`);
    expect(served).toEqual({ hash: expected, size });
  } finally {
    fs.rmSync(file, { force: true });
  }
});

test('files chosen in the attachment picker are uploaded; a thumbnail that fails twice shows the file icon; a file is deleted', async ({ page }) => {
  const { org, project } = await projectOfNewAccount(page);
  await page.goto(`/${org}/${project}/files`);

  await page.getByRole('button', { name: 'Attach' }).click();
  const picker = page.getByRole('dialog', { name: 'Attach to this project' });
  await expect(picker.getByRole('tab').first()).toHaveText('Local Files');
  await picker.getByLabel('Choose local files').setInputFiles({ name: 'survey.png', mimeType: 'image/png', buffer: png(64, 64) });
  await picker.getByRole('button', { name: 'Attach 1' }).click();
  await expect(picker).toBeHidden();
  const row = page.getByTestId('attachment').filter({ hasText: 'survey.png' });
  await expect(row.getByTestId('file-thumbnail')).toBeVisible();

  // Thumbnails that cannot be read are asked for twice, then the icon stands in.
  const asked: string[] = [];
  await page.route('**/api/files/storage/_thumbnails/**', (route) => {
    asked.push(route.request().url());
    return route.fulfill({ status: 500, body: 'broken' });
  });
  await page.reload();
  await expect(row.getByTestId('file-icon')).toBeVisible();
  // Each time the thumbnail is shown it is asked for once more with ?retry=1, and never again
  // (the list may draw the row more than once while the page settles).
  const retried = () => asked.filter((u) => u.includes('retry=1')).length;
  const first = () => asked.filter((u) => !u.includes('retry=')).length;
  await expect.poll(() => retried() === first() && first() > 0).toBe(true);
  expect(asked.filter((u) => /retry=(?!1\b)/.test(u))).toEqual([]);

  await row.getByRole('button', { name: 'Remove survey.png' }).click();
  await expect(page.getByText('No attachments added')).toBeVisible();
  const listed = await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`);
  expect((await listed.json()).documents).toEqual([]);
});

test('cancelling an upload in parts stops it and leaves no file and no parts behind', async ({ page }, testInfo) => {
  test.setTimeout(180_000);
  const { org, project } = await projectOfNewAccount(page);
  const file = testInfo.outputPath('cancelled.ifc');
  writeRandomFile(file, 520);
  try {
    const aborted = page.waitForRequest((r) => r.url().endsWith('/api/files/abort-multipart-upload'));
    await page.goto(`/${org}/${project}/files`);
    await page.getByTestId('file-input').setInputFiles(file);
    const bar = page.getByRole('progressbar', { name: 'Uploading cancelled.ifc' });
    // Cancelled while the second part is on its way.
    await expect.poll(async () => Number(await bar.getAttribute('aria-valuenow')), { timeout: 60_000 }).toBeGreaterThan(25);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.getByText('Upload cancelled')).toBeVisible();
    await expect(bar).toBeHidden();
    expect((await (await aborted).response())?.ok()).toBe(true);

    await expect(page.getByText('No attachments added')).toBeVisible();
    const listed = await page.request.get(`/api/files/documents?organisationId=${org}&projectId=${project}`);
    expect((await listed.json()).documents).toEqual([]);
    const parts = path.join(process.env.VANOKU_E2E_DATA_DIR!, 'files', '_multipart');
    const left = fs.existsSync(parts) ? fs.readdirSync(parts, { recursive: true }).filter((f) => fs.statSync(path.join(parts, String(f))).isFile()) : [];
    expect(left).toEqual([]);
  } finally {
    fs.rmSync(file, { force: true });
  }
});
