import { expect, test } from '@playwright/test';
import { createOrganisation, namedUser, uniqueName } from './context-helpers';

// Clicks that send something ask first and say what happened; menus offer only what exists.

test('joining a found organisation asks first, then says the request waits for its administrators', async ({ page }) => {
  await namedUser(page.request, 'Owen', 'Owner', 'join');
  const name = uniqueName('Harbour Joinery');
  await createOrganisation(page.request, name);
  await namedUser(page.request, 'Jill', 'Joiner', 'join');
  const applications = async () =>
    ((await (await page.request.get('/api/onboarding/layout')).json()).applications as { organisationName: string; status: string }[])
      .filter((a) => a.organisationName === name);

  await page.goto('/add-org');
  await page.getByLabel('Organisation Name').fill(name);
  await page.getByRole('button', { name: 'Continue' }).click();
  await expect(page.getByText('We found 1 organisation')).toBeVisible();

  // Asking does not send; cancelling leaves nothing behind.
  await page.getByRole('button', { name: 'Join Instead' }).click();
  const ask = page.getByRole('dialog', { name: `Join ${name}?` });
  await expect(ask).toContainText(`A request to join ${name} will be sent to its administrators.`);
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await expect(ask).toHaveCount(0);
  expect(await applications()).toEqual([]);

  await page.getByRole('button', { name: 'Join Instead' }).click();
  await page.getByRole('dialog', { name: `Join ${name}?` }).getByRole('button', { name: 'Send Request' }).click();
  const sent = page.getByRole('dialog', { name: 'Request sent' });
  await expect(sent).toContainText(`An administrator of ${name} has to accept it`);
  expect(await applications()).toEqual([expect.objectContaining({ status: 'pending' })]);
  await sent.getByRole('button', { name: 'Continue' }).click();
  await expect(page).toHaveURL(/\/dashboard$/);
});

test('the help menu offers only what works', async ({ page }) => {
  await namedUser(page.request, 'Hal', 'Helper', 'help');
  await page.goto('/dashboard');
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Help' }).hover();
  await expect(page.getByRole('menuitem', { name: 'Support' })).toBeVisible();
  await expect(page.getByRole('menuitem', { name: 'Help Center' })).toHaveCount(0);
});
