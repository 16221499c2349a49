// Where the login form leads: the dashboard for a user with an organisation, onboarding for a newcomer
// without one; the page stays there, and the form is never drawn inside the application frame.
import { expect, test } from '@playwright/test';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from './auth-accounts';
import { createOrganisation } from './context-helpers';

const cases = [
  { who: 'a user with an organisation', organisation: true, landing: '/dashboard', heading: 'Dashboard' },
  { who: 'a newcomer without an organisation', organisation: false, landing: '/onboarding', heading: 'Tell us who you are' },
];

for (const c of cases) {
  test(`${c.who} lands on ${c.landing} after logging in and stays there`, async ({ page, playwright, baseURL }) => {
    const api = await playwright.request.newContext({ baseURL });
    const email = await createVerifiedAccount(api, uniqueEmail('landing'));
    if (c.organisation) await createOrganisation(api);
    await api.dispose();

    await page.goto('/auth');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Log in' }).click();
    await expect(page).toHaveURL(new RegExp(`${c.landing}$`));
    await expect(page.getByText(c.heading, { exact: true }).first()).toBeVisible();
    await page.waitForLoadState('networkidle');
    await expect(page).toHaveURL(new RegExp(`${c.landing}$`));
    await expect(page.locator('#password')).toHaveCount(0);
  });
}

test('the login form of a session still open is drawn without the application frame', async ({ page }) => {
  await createVerifiedAccount(page.request, uniqueEmail('open'));
  await createOrganisation(page.request);
  await page.goto('/auth');
  await expect(page.locator('#password')).toBeVisible();
  await expect(page.getByTestId('user-menu')).toHaveCount(0);
});
