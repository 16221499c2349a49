import { expect, test, type Locator, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// Every address the app links to opens either its page or, for a module not built yet, a page saying so
// inside the frame; never the not-found or an error page. Made-up addresses still show not-found.

const nav = (page: Page) => page.getByRole('complementary', { name: 'Navigation' }).locator('nav');

async function openAllModules(page: Page) {
  await nav(page).locator('details').evaluateAll((all) => all.forEach((d) => ((d as HTMLDetailsElement).open = true)));
}

interface Link {
  label: string;
  /** The sidebar link's address, or null for an add button (it goes where the app decides). */
  href: string | null;
  control: (page: Page) => Locator;
}

/** Every link and add button of the sidebar as it shows on the current page. */
async function sidebarLinks(page: Page): Promise<Link[]> {
  await expect(nav(page).locator('a').first()).toBeVisible();
  await openAllModules(page);
  const links = await nav(page).locator('a').evaluateAll((all) => all.map((a) => ({ label: a.textContent!.trim(), href: a.getAttribute('href')! })));
  const adds = await nav(page).getByRole('button', { name: /^Add to / }).evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')!));
  return [
    ...links.map(({ label, href }) => ({ label, href, control: (p: Page) => nav(p).locator(`a[href="${href}"]`) })),
    ...adds.map((name) => ({ label: name.slice('Add to '.length), href: null, control: (p: Page) => nav(p).getByRole('button', { name, exact: true }) })),
  ];
}

type Outcome = 'page' | 'not available yet';

/** The page now shown is a real page or the "not available yet" state inside the frame; which one. */
async function expectFramedPage(page: Page, label: string, back: string): Promise<Outcome> {
  const content = page.getByTestId('content');
  await expect(content.getByRole('heading').first()).toBeVisible();
  await expect(page.getByTestId('error-status')).toHaveCount(0);
  await expect(page.getByText(/Page Not Found|Organisation not found|Project not found|Something went wrong/)).toHaveCount(0);
  await expect(page.getByRole('complementary', { name: 'Navigation' })).toBeVisible();
  const state = content.getByTestId('not-available-yet');
  if ((await state.count()) === 0) return 'page';
  await expect(state.getByRole('heading', { level: 1 })).toHaveText(label);
  await expect(state.getByText(/^.+ is not available yet\.$/)).toBeVisible();
  await expect(state.getByRole('link', { name: /^Back to / })).toHaveAttribute('href', back);
  return 'not available yet';
}

/** Opens each link of the sidebar shown at `start` and returns what each showed. */
async function walkSidebar(page: Page, start: string, back: string): Promise<Map<string, Outcome>> {
  await page.goto(start);
  const links = await sidebarLinks(page);
  const seen = new Map<string, Outcome>();
  for (const link of links) {
    await openAllModules(page);
    const before = page.url();
    await link.control(page).click();
    if (link.href) await expect(page).toHaveURL((url) => url.pathname === link.href!.split('?')[0]);
    else await expect(page).not.toHaveURL(before);
    const key = link.href ? `${link.label} ${link.href}` : `+ ${link.label} ${new URL(page.url()).pathname}`;
    seen.set(key, await expectFramedPage(page, link.label, back));
    // An add button may open its form as a dialog over the page (a new program): closed before going on.
    const dialog = page.getByRole('dialog');
    if ((await dialog.count()) > 0) {
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);
    }
  }
  return seen;
}

test('every sidebar link and the user menu open a page or say the module is not available yet', async ({ page }) => {
  test.setTimeout(600_000);
  await namedUser(page.request, 'Nora', 'Navigator', 'unbuilt');
  const org = await createOrganisation(page.request, uniqueName('Walkabout Builders'));
  const project = await createProject(page.request, org, uniqueName('Depot'));
  const P = `/${org}/${project}`;
  const O = `/${org}`;

  const inProject = await walkSidebar(page, `${P}/dashboard`, `${P}/dashboard`);
  const inOrganisation = await walkSidebar(page, `${O}/dashboard`, `${O}/dashboard`);
  const inSettings = await walkSidebar(page, '/settings/account/preferences', '/dashboard');

  // Built pages show themselves; modules not built yet show the state. Both kinds are among the links.
  const expectations: [Map<string, Outcome>, string, Outcome][] = [
    [inProject, `Project Dashboard ${P}/dashboard`, 'page'],
    [inProject, `Meeting Register ${P}/meetings`, 'page'],
    [inProject, `Inbox ${P}/mail`, 'page'],
    [inProject, `+ Inbox ${P}/mail/create`, 'page'],
    [inProject, `Drafts ${P}/mail/drafts`, 'page'],
    [inProject, `+ Meeting Register ${P}/meetings/create`, 'page'],
    [inProject, `Distribution Groups ${P}/directory/distribution-groups`, 'page'],
    [inProject, `Permissions ${P}/permissions`, 'page'],
    [inProject, `All Documents ${P}/documents/register`, 'page'],
    [inProject, `+ All Documents ${P}/documents/upload`, 'page'],
    [inProject, `Temporary Documents ${P}/documents/temp`, 'page'],
    [inProject, `My Markups ${P}/documents/my-markups`, 'not available yet'],
    [inProject, `Settings ${P}/settings`, 'page'],
    [inProject, `Budget ${P}/contracts/budget`, 'page'],
    [inProject, `Cashflow ${P}/program/cashflow`, 'page'],
    [inProject, `+ All Contracts ${P}/contracts/create`, 'page'],
    [inProject, `All Contracts ${P}/contracts/register`, 'page'],
    [inProject, `Programs ${P}/program`, 'page'],
    [inProject, `+ Programs ${P}/program`, 'page'],
    [inProject, `Inspections ${P}/tools/inspections`, 'page'],
    [inProject, `All Inspections ${P}/inspections/register`, 'page'],
    [inProject, `My Inspections ${P}/inspections/my-inspections`, 'page'],
    [inProject, `Plans ${P}/inspections/plans`, 'page'],
    [inProject, `Locations ${P}/tools/locations`, 'page'],
    [inProject, `Locations ${P}/inspections/locations`, 'page'],
    [inProject, `Meetings ${P}/tools/meetings`, 'page'],
    [inProject, `Documents ${P}/tools/documents`, 'page'],
    [inOrganisation, `Organisation Dashboard ${O}/dashboard`, 'page'],
    [inOrganisation, `Reports ${O}/reports`, 'not available yet'],
    [inOrganisation, `+ People ${O}/directory/add`, 'page'],
    [inOrganisation, `Mail ${O}/tools/mail`, 'page'],
    [inOrganisation, `Meetings ${O}/tools/meetings`, 'page'],
    [inOrganisation, `Documents ${O}/tools/documents`, 'page'],
    [inOrganisation, `Permissions ${O}/permissions`, 'page'],
    [inOrganisation, `Settings ${O}/settings`, 'page'],
    [inOrganisation, `User Applications ${O}/user-applications`, 'page'],
    [inSettings, 'Preferences /settings/account/preferences', 'page'],
    [inSettings, 'Security & Access /settings/account/security', 'page'],
    [inSettings, 'Profile /settings/account/profile', 'page'],
    [inSettings, 'Personal Documents /settings/account/documents', 'page'],
    [inSettings, 'Mail /settings/tools/mail', 'page'],
  ];
  for (const [seen, key, outcome] of expectations) expect(seen.get(key), key).toBe(outcome);
  expect(inProject.size).toBeGreaterThan(60);

  // The user menu's entries.
  for (const [item, path, label, outcome] of [
    ['Account', '/settings/account/profile', 'Profile', 'page'],
    ['Settings', '/settings/tools', 'Settings', 'not available yet'],
  ]) {
    await page.getByTestId('user-menu').click();
    await page.getByRole('menuitem', { name: item, exact: true }).click();
    await expect(page).toHaveURL((url) => url.pathname === path);
    expect(await expectFramedPage(page, label, '/dashboard')).toBe(outcome);
  }

  // The state names the module and leads back to the section's dashboard.
  await page.goto(`${P}/chat`);
  const state = page.getByTestId('not-available-yet');
  await expect(state.getByRole('heading', { level: 1 })).toHaveText('Conversations');
  await expect(state).toContainText('AI Chat is not available yet.');
  await expect(page).toHaveTitle('Conversations | Vanoku');
  await state.getByRole('link', { name: 'Back to Project Dashboard' }).click();
  await expect(page).toHaveURL((url) => url.pathname === `${P}/dashboard`);
  await expect(page.getByTestId('not-available-yet')).toHaveCount(0);
});

test('addresses nothing links to still show the not-found page', async ({ page }) => {
  await namedUser(page.request, 'Mia', 'Madeup', 'unbuilt');
  const org = await createOrganisation(page.request, uniqueName('Madeup Masonry'));
  const project = await createProject(page.request, org, uniqueName('Quarry'));
  for (const address of [
    `/${org}/${project}/contracts/made-up`,
    `/${org}/${project}/no-such-module`,
    `/${org}/no-such-module`,
    `/${org}/tools/no-such-tool`,
    '/settings/no-such-page',
    '/no-such-organisation/reports',
    `/${org}/no-such-project/program/cashflow`,
  ]) {
    await page.goto(address);
    await expect(page.getByTestId('error-status'), address).toHaveText('404');
    await expect(page.getByRole('heading', { name: 'Page Not Found' }), address).toBeVisible();
    await expect(page.getByTestId('not-available-yet'), address).toHaveCount(0);
  }
});
