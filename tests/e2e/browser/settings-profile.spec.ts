import { expect, test } from '@playwright/test';
import { linkIn, nextMailTo } from '../support/outbox';
import { uniqueEmail } from './auth-accounts';
import { createOrganisation, namedUser, uniqueName } from './context-helpers';

// The profile page against the service: the identity kept across a reload, the sign-in address
// changed through the mailed one-time link, account deletion refused for an organisation's only
// administrator and allowed for anyone else, and applications to join an organisation.

test('the profile round trip: identity kept, address changed by its link, deletion refused for the only administrator', async ({ page }) => {
  const email = await namedUser(page.request, 'Pia', 'Profile', 'profile');
  const organisation = uniqueName('Pia Plastering');
  await createOrganisation(page.request, organisation);

  // The settings area and its account section open on the profile.
  for (const start of ['/settings', '/settings/account']) {
    await page.goto(start);
    await expect(page).toHaveURL((url) => url.pathname === '/settings/account/profile');
  }
  await expect(page).toHaveTitle('Account | Vanoku');
  await expect(page.getByLabel('Email', { exact: true })).toHaveText(email);
  const memberships = page.getByRole('list', { name: 'Your Organisations' });
  await expect(memberships).toContainText(organisation);
  await expect(memberships).toContainText('Role: owner');

  // A one-letter name is refused on the page; nothing is sent.
  const firstName = page.getByLabel('First Name');
  await firstName.fill('P');
  await page.getByRole('button', { name: 'Update Profile' }).click();
  await expect(page.getByText('First name must be at least 2 characters.')).toBeVisible();

  await firstName.fill('  Piera ');
  await page.getByLabel('Last Name').fill('Plasterer');
  await page.getByLabel('Job Title').fill('Site Manager');
  await page.getByPlaceholder('Enter a phone number').fill('0412 345 678');
  await page.getByLabel('Date of Birth').fill('28/02/1990');
  await page.getByRole('button', { name: 'Update Profile' }).click();
  await expect(page.getByText('Profile updated successfully')).toBeVisible();

  await page.reload();
  await expect(page.getByLabel('First Name')).toHaveValue('Piera');
  await expect(page.getByLabel('Last Name')).toHaveValue('Plasterer');
  await expect(page.getByLabel('Job Title')).toHaveValue('Site Manager');
  await expect(page.getByPlaceholder('Enter a phone number')).toHaveValue('0412 345 678');
  await expect(page.getByLabel('Date of Birth')).toHaveValue('28/02/1990');

  // The new address gets a one-time link; the address changes when it is opened, and only once.
  const newEmail = uniqueEmail('moved');
  await page.getByRole('button', { name: 'Change Email' }).click();
  const change = page.getByRole('dialog', { name: 'Change Email' });
  await change.getByPlaceholder('Enter your new email').fill(newEmail);
  await change.getByRole('button', { name: 'Send Verification Link' }).click();
  await expect(change.getByText(`We sent a link to ${newEmail}`)).toBeVisible();
  const link = linkIn(await nextMailTo(newEmail));
  expect(link).toContain('/settings/account/verify-email?token=');
  await page.keyboard.press('Escape');
  await expect(page.getByLabel('Email', { exact: true })).toHaveText(email);

  await page.goto(link);
  await expect(page.getByRole('heading', { name: 'Email changed successfully' })).toBeVisible();
  await page.goto(link);
  await expect(page.getByRole('alert')).toHaveText('This link is invalid or has already been used.');
  await page.goto('/settings/account/profile');
  await expect(page.getByLabel('Email', { exact: true })).toHaveText(newEmail);

  // The only administrator of an organisation cannot delete the account; the page says why.
  await page.getByRole('button', { name: 'Delete Account' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Account' });
  await expect(confirm).toContainText('All organisation memberships');
  const remove = confirm.getByRole('button', { name: 'Delete Account' });
  await confirm.getByPlaceholder('Type your email address here').fill(newEmail.toUpperCase());
  await expect(remove).toBeDisabled();
  await confirm.getByPlaceholder('Type your email address here').fill(newEmail);
  await remove.click();
  await expect(confirm.getByText(`You are the only administrator of ${organisation}.`, { exact: false })).toBeVisible();
  await page.keyboard.press('Escape');
  await page.reload();
  await expect(page.getByLabel('Email', { exact: true })).toHaveText(newEmail);
});

test('an applicant asks to join, sees the application, revokes it, then deletes the account', async ({ page, request }) => {
  // The organisation's owner, in a session of their own.
  await namedUser(request, 'Olga', 'Owner', 'join-owner');
  const organisation = uniqueName('Harbour Joinery');
  await createOrganisation(request, organisation);

  const email = await namedUser(page.request, 'Abel', 'Applicant', 'join');
  await page.goto('/settings/account/profile');
  await page.getByRole('button', { name: 'Join Organisation' }).click();
  const dialog = page.getByRole('dialog', { name: 'Join Organisation' });
  await expect(dialog.getByText('Click Search to find Organisations matching your query.')).toBeVisible();
  await dialog.getByPlaceholder('Search by name...').fill(organisation);
  await dialog.getByRole('button', { name: 'Search', exact: true }).click();
  await expect(dialog.getByRole('heading', { name: 'Search Results (1)' })).toBeVisible();
  await dialog.getByRole('button', { name: `Request to Join ${organisation}` }).click();
  await dialog.getByPlaceholder('I would like to join this organisation because...').fill('  Joiner, ten years on site  ');
  await dialog.getByRole('button', { name: 'Send Request' }).click();
  await expect(page.getByText(`Join request sent to ${organisation}. Awaiting approval from organisation admins.`)).toBeVisible();

  // The dialog moved to the applications, which the service now holds.
  await expect(dialog.getByRole('tab', { name: 'My Applications' })).toHaveAttribute('aria-selected', 'true');
  const applications = dialog.getByRole('list', { name: 'Your Applications' });
  const application = applications.getByRole('listitem').filter({ hasText: organisation });
  await expect(application).toContainText('Pending');
  await expect(application).toContainText('Your message: Joiner, ten years on site');
  await expect(application).toContainText(/Applied \d{1,2} [A-Z][a-z]{2} \d{4}/);

  await application.getByRole('button', { name: `Revoke application to ${organisation}` }).click();
  const revoke = page.getByRole('dialog', { name: 'Revoke Application' });
  await revoke.getByRole('button', { name: 'Revoke Application' }).click();
  await expect(page.getByText('Application revoked successfully')).toBeVisible();
  await expect(application).toContainText('Revoked');
  await expect(application.getByRole('button', { name: /Revoke application/ })).toHaveCount(0);
  await expect(application).toContainText(/Reviewed \d{1,2} [A-Z][a-z]{2} \d{4}/);
  await page.keyboard.press('Escape');

  // Someone who administers nothing may delete the account: the session ends on the sign-in page.
  await page.getByRole('button', { name: 'Delete Account' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Account' });
  await confirm.getByPlaceholder('Type your email address here').fill(email);
  await confirm.getByRole('button', { name: 'Delete Account' }).click();
  await expect(page).toHaveURL((url) => url.pathname === '/auth');
  expect((await page.request.get('/api/settings/account/profile')).status()).toBe(401);
  const login = await page.request.post('/api/auth/login', { data: { email, password: 'Sturdy-pass1', returnTo: '/' } });
  expect(login.ok()).toBe(false);
});
