import { expect, test } from '@playwright/test';

const DARK = 'rgb(26, 26, 31)';
const LIGHT = 'rgb(255, 255, 255)';

// The page shell alone decides the first paint: the app's scripts and styles are held back here.
for (const { stored, system, dark } of [
  { stored: 'dark', system: 'light', dark: true },
  { stored: 'system', system: 'dark', dark: true },
  { stored: null, system: 'dark', dark: true },
  { stored: 'light', system: 'dark', dark: false },
  { stored: 'system', system: 'light', dark: false },
] as const) {
  test(`theme ${stored ?? '(none)'} with a ${system} system paints ${dark ? 'dark' : 'light'} before the app loads`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: system });
    if (stored) await page.addInitScript((theme) => localStorage.setItem('theme', theme), stored);
    await page.route('**/_app/**', (route) => route.abort());
    await page.goto('/auth');
    const html = page.locator('html');
    await expect(html).toHaveAttribute('data-theme', stored ?? 'system');
    await expect(html).toHaveClass(dark ? /\bdark\b/ : /^(?![\s\S]*\bdark\b)/);
    expect(await html.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(dark ? DARK : LIGHT);
    // No desktop host in a browser: no splash.
    await expect(page.locator('#vanoku-splash')).toHaveCount(0);
  });
}

test('with system stored, the running app follows a change of the system colour scheme', async ({ page }) => {
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto('/auth');
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
  const html = page.locator('html');
  await expect(html).not.toHaveClass(/\bdark\b/);
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect(html).toHaveClass(/\bdark\b/);
  await page.emulateMedia({ colorScheme: 'light' });
  await expect(html).not.toHaveClass(/\bdark\b/);
});
