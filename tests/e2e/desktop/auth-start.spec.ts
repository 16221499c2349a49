// A newcomer's first minutes in the window: the first start, signing in on the form, and the next start
// with the session still valid.
import { test, expect, request as requestContext } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from '../browser/auth-accounts';
import { newProjectAccount, signInInWindow, useDesktop } from '../support/desktop';
import { waitFor, type Session } from '../support/webdriver';

const desk = useDesktop({ service: true });

const pathOf = async (session: Session) => {
  const url = new URL(await session.url());
  return url.pathname + url.search;
};

/** The stored tab set of the window (null before the frame stored one). */
const storedTabs = (session: Session) =>
  session.execute<{ tabs: { url: string; back: string[]; forward: string[] }[]; activeTabId: string } | null>(
    "return JSON.parse(localStorage.getItem('vanoku-desktop-tabs') || 'null')",
  );

/**
 * Waits until the window shows `expected` with its frame settled on it: the tab manager of the page's
 * document has stored that address as the active tab's. A window that goes on elsewhere (back to the
 * sign-in page, say) never gets there.
 */
async function settledOn(session: Session, expected: string): Promise<void> {
  await waitFor(`the window settled on ${expected}`, async () => {
    const set = await storedTabs(session);
    const active = set?.tabs.find((t) => (t as { id?: string }).id === set.activeTabId);
    return active?.url === expected && (await pathOf(session)) === expected;
  });
}

/** The first start of a signed-out window ends on the sign-in form. */
async function startSignedOut(): Promise<Session> {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await waitFor('the sign-in form', () =>
    session.execute<boolean>("return location.pathname === '/auth' && document.querySelectorAll('#email, #password').length === 2"),
  );
  return session;
}

/** Signs in on the form the window shows, as the user would. */
async function signInOnTheForm(session: Session, email: string): Promise<void> {
  await session.type('#email', email);
  await session.type('#password', PASSWORD);
  await session.click("//button[@type='submit']");
}

const serviceLog = () => fs.readFileSync(path.join(desk.service.dataDir, 'service.log'), 'utf8');

test('the start address is the start of the app, never an organisation', async () => {
  const session = await startSignedOut();
  const log = serviceLog();
  expect(log).toContain('"GET /api/layout"');
  expect(log).not.toMatch(/\/api\/organisation\/index\.html/);
  expect(log).not.toMatch(/"GET [^"]*index\.html/);
  await session.end();
});

for (const who of ['with an organisation', 'without an organisation'] as const) {
  test(`a user ${who} signs in on the form and stays on ${who === 'with an organisation' ? 'the dashboard' : 'onboarding'}`, async () => {
    let email: string;
    if (who === 'with an organisation') {
      email = (await newProjectAccount(desk.service)).email;
    } else {
      const api = await requestContext.newContext({ baseURL: desk.service.origin });
      email = await createVerifiedAccount(api, uniqueEmail('newcomer'), PASSWORD, desk.service);
      await api.dispose();
    }
    const landing = who === 'with an organisation' ? '/dashboard' : '/onboarding';
    const session = await startSignedOut();
    await signInOnTheForm(session, email);
    await settledOn(session, landing);
    // The sign-in form is nowhere in the window, and the tabs never kept it.
    expect(await session.execute<number>("return document.querySelectorAll('#password').length")).toBe(0);
    expect(JSON.stringify(await storedTabs(session))).not.toContain('/auth');
    await session.end();
  });
}
