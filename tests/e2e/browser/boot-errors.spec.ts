import { expect, test } from '@playwright/test';

test('an address without a page shows the not-found page', async ({ page }) => {
  await page.goto('/no-such-organisation/no-such-project/no-such-page');
  await expect(page.getByTestId('error-status')).toHaveText('404');
  await expect(page.getByRole('heading', { name: 'Page Not Found' })).toBeVisible();
  await expect(page.getByText("The page you're looking for doesn't exist.")).toBeVisible();
  await expect(page.getByRole('link', { name: 'Go back home' })).toHaveAttribute('href', '/');
  await expect(page.getByRole('button', { name: 'Go back' })).toBeVisible();
  // A browser is not the desktop: no update hint.
  await expect(page.getByText('This may be resolved by updating to the latest version.')).toHaveCount(0);
});

test('a page whose data cannot be fetched shows the connection error', async ({ page }) => {
  await page.route('**/api/layout', (route) => route.abort('internetdisconnected'));
  await page.goto('/dashboard');
  await expect(page.getByTestId('error-status')).toHaveText('503');
  await expect(page.getByRole('heading', { name: 'Connection Error' })).toBeVisible();
  await expect(page.getByText('Unable to connect to the server. Please check your internet connection.').first()).toBeVisible();
  await expect(page).toHaveTitle('Connection Error | Vanoku');
});

test('"Go back" returns to the previous page', async ({ page }) => {
  await page.goto('/auth');
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();
  await page.goto('/missing');
  await page.getByRole('button', { name: 'Go back' }).click();
  await expect(page).toHaveURL(/\/auth$/);
});
