import { expect, test } from '@playwright/test';
import { namedUser } from './context-helpers';

// Titles and toasts as the rest of the system shows them.

for (const [path, title] of [
  ['/auth', 'Log in | Vanoku'],
  ['/auth?mode=signup', 'Sign up | Vanoku'],
  ['/auth/reset-password?token=not-checked-until-sent', 'Reset your password | Vanoku'],
  ['/auth/verify-email?email=someone%40example.com', 'Verify your email | Vanoku'],
]) {
  test(`${path} is titled ${title}`, async ({ page }) => {
    await page.goto(path);
    await expect(page).toHaveTitle(title);
  });
}

test('toasts follow a theme chosen in the running app', async ({ page }) => {
  await page.emulateMedia({ colorScheme: 'light' });
  await namedUser(page.request, 'Tom', 'Toast', 'look');
  await page.goto('/dashboard');
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Theme' }).hover();
  await page.getByRole('menuitem', { name: 'Dark' }).click();
  await expect(page.locator('html')).toHaveClass(/\bdark\b/);

  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Help' }).hover();
  await page.getByRole('menuitem', { name: 'Feedback' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Subject').fill('Dark toasts');
  await dialog.getByLabel('Message').fill('Checking the colours');
  await dialog.getByRole('button', { name: 'Submit Feedback' }).click();
  const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'Feedback sent' });
  await expect(toast).toBeVisible();
  await expect(page.locator('[data-sonner-toaster]')).toHaveAttribute('data-sonner-theme', 'dark');
  // A dark background: its channels are all low.
  const background = await toast.evaluate((el) => getComputedStyle(el).backgroundColor);
  const [r, g, b] = background.match(/\d+/g)!.map(Number);
  expect(Math.max(r, g, b), background).toBeLessThan(80);
});
