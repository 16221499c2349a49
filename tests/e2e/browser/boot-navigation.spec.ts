import { expect, test } from '@playwright/test';
import { createVerifiedAccount } from './auth-accounts';

test('an in-app link navigates without loading a document', async ({ page }) => {
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto('/missing-page');
  await expect(page.getByTestId('error-status')).toHaveText('404');
  const documents: string[] = [];
  page.on('request', (r) => {
    if (r.resourceType() === 'document') documents.push(r.url());
  });
  await page.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true));
  // Home without a session: / → /dashboard → the service's 401 → sign-in, all in the same document.
  await page.getByRole('link', { name: 'Go back home' }).click();
  await expect(page).toHaveURL(/\/auth$/);
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
  expect(await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBe(true);
  expect(documents).toEqual([]);
  expect(pageErrors).toEqual([]);
});

test('a signed-in user gets the application frame, except on bare pages', async ({ page }) => {
  await createVerifiedAccount(page.request);
  await page.goto('/dashboard');
  await expect(page).toHaveTitle('Dashboard | Vanoku');
  await expect(page.getByText(/^Signed in as /)).toBeVisible();
  const frame = page.locator('[data-frame]');
  await expect(frame).toHaveAttribute('data-frame', 'app');
  await expect(frame).toHaveAttribute('data-section', 'root');

  for (const path of ['/public/some-token', '/public/organisation/some-token', '/dashboard?fullscreen=1']) {
    await page.goto(path);
    await expect(frame, path).toHaveAttribute('data-frame', 'bare');
  }
});

test('the content area is scrolled to the top after moving to another path', async ({ page }) => {
  await createVerifiedAccount(page.request);
  await page.goto('/dashboard');
  const main = page.getByTestId('content');
  await main.evaluate((el) => {
    const filler = document.createElement('div');
    filler.id = 'filler';
    filler.style.height = '5000px';
    el.appendChild(filler);
    el.scrollTop = 2000;
  });
  expect(await main.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  await main.evaluate(() => {
    const link = document.createElement('a');
    link.href = '/no-such-organisation/dashboard';
    link.textContent = 'elsewhere';
    document.querySelector('[data-testid="content"]')!.prepend(link);
  });
  await page.getByRole('link', { name: 'elsewhere' }).click();
  await expect(page).toHaveURL(/\/no-such-organisation\/dashboard$/);
  // Same document (the filler is still there), yet back at the top.
  await expect(page.locator('#filler')).toHaveCount(1);
  expect(await main.evaluate((el) => el.scrollTop)).toBe(0);
});
