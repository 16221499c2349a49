import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Response } from '@playwright/test';
import { createVerifiedAccount } from './auth-accounts';
import { createOrganisation, createProject } from './context-helpers';
import { databasePath } from '../support/outbox';

test('a deep link loads the app from the fallback page and its hashed scripts are cached for good', async ({ page }) => {
  const scripts: Response[] = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname.startsWith('/_app/immutable/') && r.url().endsWith('.js')) scripts.push(r);
  });
  const doc = await page.goto('/no/such/page/in/the/app');
  expect(doc?.status()).toBe(200);
  expect(doc?.headers()['content-type']).toBe('text/html; charset=utf-8');
  // the client router, booted from index.html, shows its own not-found page
  await expect(page.getByTestId('error-status')).toHaveText('404');
  expect(scripts.length).toBeGreaterThan(0);
  for (const s of scripts) {
    expect(s.status(), s.url()).toBe(200);
    expect(s.headers()['content-type'], s.url()).toBe('text/javascript; charset=utf-8');
    expect(s.headers()['cache-control'], s.url()).toBe('public, max-age=31536000, immutable');
  }
  const api = await page.evaluate(async () => {
    const r = await fetch('/api/no-such-endpoint');
    return { status: r.status, body: await r.json() };
  });
  expect(api).toEqual({ status: 404, body: { success: false, error: 'Not found' } });
});

test('a stored file opens inline for a project member and streams byte ranges', async ({ page }) => {
  await createVerifiedAccount(page.request);
  const db = databasePath();
  const dataDir = path.dirname(db);
  const id = `e2e${Date.now().toString(36)}`;
  const key = `documents/${id}-site diary #4.txt`;
  const text = 'Site diary 4: concrete pour on level 3 completed at 14:30.';
  fs.mkdirSync(path.join(dataDir, 'files', 'documents'), { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'files', key), text);
  // The member made the organisation and project, so they hold the documents codes; the file itself is
  // put in place beside the service, as a stored upload would be.
  const organisationId = await createOrganisation(page.request);
  const projectId = await createProject(page.request, organisationId);
  const now = new Date().toISOString();
  execFileSync('sqlite3', [
    db,
    `INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type, content_length, date_created)
       VALUES ('${id}d', '${organisationId}', '${projectId}', 'site diary #4.txt', '${key}', 'text/plain', ${text.length}, '${now}');`,
  ]);
  const url = `/api/files/storage/${encodeURIComponent(key)}`;

  const shown = await page.goto(`${url}?preview=true`);
  expect(shown?.status(), await shown?.text()).toBe(200);
  expect(shown?.headers()['content-disposition']).toMatch(/^inline; /);
  await expect(page.locator('body')).toHaveText(text);

  const part = await page.evaluate(async (u) => {
    const r = await fetch(u, { headers: { Range: 'bytes=13-27' } });
    return { status: r.status, range: r.headers.get('content-range'), text: await r.text() };
  }, url);
  expect(part).toEqual({ status: 206, range: `bytes 13-27/${text.length}`, text: text.slice(13, 28) });

  await page.context().clearCookies();
  const signedOut = await page.goto(url);
  expect(signedOut?.status()).toBe(401);
  expect(await signedOut?.json()).toMatchObject({ success: false });
});
