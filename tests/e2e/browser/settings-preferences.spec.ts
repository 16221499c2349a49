import { expect, test } from '@playwright/test';
import { namedUser } from './context-helpers';

// The account preferences page against the service: notification choices per module (kept, and
// undone when the service refuses), and the time zone, language and e-mail subscriptions kept.

const NOTIFICATIONS = '**/api/settings/preferences/notification-preferences';

test('a notification switched off is kept, and a refused change is undone', async ({ page }) => {
  await namedUser(page.request, 'Nora', 'Notice', 'prefs');
  await page.goto('/settings/account/preferences');
  const meetings = page.locator('[data-category="meetings"]');
  const heading = meetings.getByRole('button', { name: /^Meetings/ });
  await expect(heading).toContainText('3/3 enabled');
  await expect(page.locator('[data-category="inductions"]')).toContainText('13/13 enabled');

  await heading.click();
  await expect(meetings.getByText('When the minutes of a meeting are issued')).toBeVisible();
  const minutes = meetings.getByRole('switch', { name: 'Minutes issued' });
  await expect(minutes).toBeChecked();
  const stored = page.waitForResponse((r) => r.url().endsWith('/notification-preferences') && r.request().method() === 'PATCH');
  await minutes.click();
  expect((await stored).ok()).toBe(true);
  await expect(heading).toContainText('2/3 enabled');

  await page.reload();
  await expect(heading).toContainText('2/3 enabled');
  await heading.click();
  await expect(minutes).not.toBeChecked();

  // The service refuses the next change: the switch comes back and the failure is told.
  await page.route(NOTIFICATIONS, (route) =>
    route.request().method() === 'PATCH' ? route.fulfill({ status: 500, json: { success: false, error: 'Refused' } }) : route.continue(),
  );
  const scheduled = meetings.getByRole('switch', { name: 'Meeting scheduled' });
  await scheduled.click();
  await expect(page.getByText('Failed to update notification preference')).toBeVisible();
  await expect(scheduled).toBeChecked();
  await expect(heading).toContainText('2/3 enabled');
});

test('the time zone, language and newsletter chosen survive a reload', async ({ page }) => {
  await namedUser(page.request, 'Tara', 'Zone', 'prefs');
  await page.goto('/settings/account/preferences');
  const zone = page.getByRole('button', { name: 'Timezone', exact: true });
  await expect(zone).toHaveText(/Sydney \(GMT\+10\)/);
  await zone.click();
  // Typed letters match in order, not scattered: Berlin, not Dublin or Brisbane.
  await page.getByPlaceholder('Search city...').fill('Berlin');
  await expect(page.getByRole('option')).toHaveText(['Berlin (GMT+1)']);
  await page.getByPlaceholder('Search city...').fill('Pari');
  await page.getByRole('option', { name: 'Paris (GMT+1)' }).click();
  await expect(page.getByText('Timezone preference updated successfully')).toBeVisible();

  const french = page.getByRole('radio', { name: 'French' });
  await french.check();
  await expect(page.getByText('Language preference updated successfully')).toBeVisible();

  const newsletter = page.getByRole('switch', { name: 'Newsletter' });
  await expect(newsletter).not.toBeChecked();
  await newsletter.click();
  await expect(page.getByText('Communication preferences updated successfully')).toBeVisible();

  await page.reload();
  await expect(zone).toHaveText(/Paris \(GMT\+1\)/);
  await expect(french).toBeChecked();
  await expect(newsletter).toBeChecked();
  await expect(page.getByRole('switch', { name: 'Transactional emails' })).toBeChecked();
  await expect(page.getByRole('switch', { name: 'Marketing emails' })).not.toBeChecked();
});
