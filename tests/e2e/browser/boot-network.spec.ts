import { expect, test } from '@playwright/test';

test('losing and regaining the network is reported in a toast that can be closed', async ({ page, context }) => {
  await page.goto('/auth');
  await expect(page.getByRole('heading', { name: 'Log in to your account' })).toBeVisible();

  await context.setOffline(true);
  const lost = page.locator('[data-sonner-toast]', { hasText: 'Network Lost' });
  await expect(lost).toContainText("You're offline — some features may be unavailable");
  await expect(lost).toHaveAttribute('data-type', 'warning');

  await context.setOffline(false);
  const restored = page.locator('[data-sonner-toast]', { hasText: 'Network Restored' });
  await expect(restored).toContainText("You're back online");
  await expect(restored).toHaveAttribute('data-type', 'success');

  await restored.hover();
  await restored.getByRole('button', { name: /close/i }).click();
  await expect(restored).toHaveCount(0);
});
