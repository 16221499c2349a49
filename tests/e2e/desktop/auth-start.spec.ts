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
  let seen = '';
  await waitFor(`the window settled on ${expected}`, async () => {
    const set = await storedTabs(session);
    const active = set?.tabs.find((t) => (t as { id?: string }).id === set.activeTabId);
    const shown = await pathOf(session);
    seen = `showing ${shown}, tabs ${JSON.stringify(set)}`;
    return active?.url === expected && shown === expected;
  }).catch((e: Error) => {
    throw new Error(`${e.message} (${seen})`);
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

/** Whether some file under `dir` holds `text` (WebKit keeps page storage as UTF-16 in SQLite files). */
function onDisk(dir: string, text: string): boolean {
  const needles = [Buffer.from(text, 'utf16le'), Buffer.from(text, 'utf8')];
  const walk = (at: string): boolean =>
    fs.readdirSync(at, { withFileTypes: true }).some((entry) => {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) return walk(full);
      const bytes = fs.readFileSync(full);
      return needles.some((needle) => bytes.includes(needle));
    });
  return fs.existsSync(dir) && walk(dir);
}

/**
 * Quits as the Quit command does, once the page's storage on disk holds `tab` (the web engine writes
 * page storage a moment after the page sets it, and a quit in that moment keeps the set before), and
 * waits until the cookie jar holds the session.
 */
async function quit(session: Session, tab: string): Promise<void> {
  await waitFor(`the tab set with ${tab} written to disk`, () => onDisk(path.join(desk.home.root, 'data'), tab));
  await session.invoke('process.exit', { code: 0 }).catch(() => {});
  const jar = path.join(desk.home.root, 'cache', 'com.vanoku.app', '.cookies');
  await waitFor('the cookie jar written at exit', () => fs.existsSync(jar) && fs.readFileSync(jar, 'utf8').includes('127.0.0.1'));
  await session.end();
  await desk.home.stopPrograms();
}

const layoutChecks = () => serviceLog().split('\n').filter((line) => line.includes('"GET /api/layout" 200')).length;

test('a signed-in start never goes back to a sign-in page the tab set holds', async () => {
  const { email, organisationId, projectId } = await newProjectAccount(desk.service);
  let session = await desk.driver.launch();
  await session.waitForFirstRoute();
  const files = `/${organisationId}/${projectId}/files`;
  await signInInWindow(session, email, files);
  await settledOn(session, files);
  // The set as it was stored when the tab's address was kept before the sign-in moved on.
  await session.execute(
    `localStorage.setItem('vanoku-desktop-tabs', JSON.stringify({
       tabs: [{ id: 'signin', url: '/auth', title: 'Sign In', back: [], forward: [] },
              { id: 'files', url: arguments[0], title: 'Files', back: ['/auth?returnTo=%2F'], forward: [] }],
       activeTabId: 'signin' }))`,
    files,
  );
  await quit(session, '"activeTabId":"signin"');

  const before = layoutChecks();
  session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await settledOn(session, '/dashboard');
  expect(layoutChecks()).toBeGreaterThan(before);
  expect(await session.execute<number>("return document.querySelectorAll('#password').length")).toBe(0);
  expect(JSON.stringify(await storedTabs(session))).not.toContain('/auth');
  await session.end();
});

test('a start with a valid session goes to the restored tab, never the sign-in form', async () => {
  const { email, organisationId, projectId } = await newProjectAccount(desk.service);
  let session = await startSignedOut();
  await signInOnTheForm(session, email);
  await settledOn(session, '/dashboard');
  // An in-app link to a page of the project, as the window's pages follow them.
  const files = `/${organisationId}/${projectId}/files`;
  await session.execute(
    `const link = document.createElement('a');
     link.href = arguments[0];
     link.textContent = 'files';
     document.body.appendChild(link);
     link.click();`,
    files,
  );
  await settledOn(session, files);
  expect(JSON.stringify(await storedTabs(session))).not.toContain('/auth');

  await quit(session, files);

  const before = layoutChecks();
  session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await settledOn(session, files);
  // The start asked the service whether the session is still valid.
  expect(layoutChecks()).toBeGreaterThan(before);
  expect(await session.execute<number>("return document.querySelectorAll('#password').length")).toBe(0);
  await session.end();
});

test('a page loaded whole in a running window stays, and its tab keeps the way back', async () => {
  // A link followed before the page's router is ready loads its address as a whole new document; that
  // document is the user's own step, not a start that goes back to the stored tab.
  const { email, organisationId, projectId } = await newProjectAccount(desk.service);
  const session = await startSignedOut();
  await signInOnTheForm(session, email);
  await settledOn(session, '/dashboard');
  const files = `/${organisationId}/${projectId}/files`;
  await session.execute('location.assign(arguments[0])', files);
  await settledOn(session, files);
  const set = await storedTabs(session);
  expect(set?.tabs).toHaveLength(1);
  expect(set?.tabs[0].back).toEqual(['/dashboard']);
  await session.end();
});
