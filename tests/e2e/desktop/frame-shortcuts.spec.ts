import { test, expect } from '@playwright/test';
import { useDesktop } from '../support/desktop';
import { waitFor, type Session } from '../support/webdriver';

// The desktop frame in the real window: key presses go through WebDriver's input actions.
const desk = useDesktop();

const CTRL = '\uE009';
const SHIFT = '\uE008';
const ALT = '\uE00A';
const LEFT = '\uE012';

interface Shown {
  titles: string[];
  active: number;
  stored: { tabs: { url: string }[]; activeTabId: string } | null;
}

function shown(session: Session): Promise<Shown> {
  return session.execute<Shown>(`
    const tabs = [...document.querySelectorAll('[data-testid=desktop-tabs] [role=tab]')];
    return {
      titles: tabs.map((t) => t.textContent.trim()),
      active: tabs.findIndex((t) => t.getAttribute('aria-selected') === 'true'),
      stored: JSON.parse(localStorage.getItem('vanoku-desktop-tabs')),
    };`);
}

async function openFrame(): Promise<Session> {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  // The start-up sign-in check may load the sign-in page once more: wait until the window has settled.
  let last = '';
  let same = 0;
  await waitFor('a settled page with the title bar', async () => {
    const now = await session.execute<string>(
      'return document.querySelector("[data-testid=desktop-title-bar]") ? location.href + performance.timeOrigin : ""',
    );
    same = now && now === last ? same + 1 : 0;
    last = now;
    await new Promise((r) => setTimeout(r, 250));
    return same >= 6;
  });
  return session;
}

test('Ctrl+T opens one tab, Ctrl+W closes one, and closing the last tab hides the window and keeps it', async () => {
  const session = await openFrame();
  expect((await shown(session)).titles).toHaveLength(1);

  await session.press('t', CTRL);
  await waitFor('a second tab', async () => (await shown(session)).titles.length === 2);
  await session.execute('return new Promise((r) => setTimeout(r, 300))');
  const two = await shown(session);
  expect(two.titles).toHaveLength(2);
  expect(two.active).toBe(1);
  expect(two.stored?.tabs).toHaveLength(2);

  await session.press('w', CTRL);
  await waitFor('one tab', async () => (await shown(session)).titles.length === 1);
  await session.execute('return new Promise((r) => setTimeout(r, 300))');
  expect((await shown(session)).titles).toHaveLength(1);
  expect(await session.invoke('window.is_visible')).toBe(true);

  await session.press('w', CTRL);
  await waitFor('the hidden window', async () => (await session.invoke('window.is_visible')) === false);
  const kept = await shown(session);
  expect(kept.titles).toHaveLength(1);
  expect(kept.stored?.tabs).toHaveLength(1);
  await session.end();
});

test('links open background tabs, Ctrl+Shift+T reopens a closed tab, Alt+Left goes back and zoom steps by tenths', async () => {
  const session = await openFrame();
  const path = () => session.execute<string>('return location.pathname');
  const here = await path();
  // The address the tab returns to: the page shown, or the dashboard when that is the sign-in page (a tab
  // never keeps the sign-in page as a place to return to).
  const first = (await shown(session)).stored!.tabs[0].url;
  expect(first).toBe(here === '/auth' ? '/dashboard' : here);
  // A link placed on the page and clicked there, as the user would with the page's own links.
  const click = (href: string, init: MouseEventInit) =>
    session.execute(
      `const a = document.createElement('a');
       a.href = arguments[0]; a.textContent = 'Link ' + arguments[0];
       document.body.append(a);
       // Whatever the frame leaves alone goes nowhere in this test.
       a.addEventListener('click', (e) => e.preventDefault());
       a.addEventListener('auxclick', (e) => e.preventDefault());
       a.dispatchEvent(new MouseEvent(arguments[1], { bubbles: true, cancelable: true, ...arguments[2] }));
       a.remove();
       return true`,
      href, init.button === 1 ? 'auxclick' : 'click', init);
  await click('https://example.com/help', { ctrlKey: true, button: 0 });
  await click('/test-pages/form-inputs', { ctrlKey: true, button: 0 });
  await click('/test-pages/data-table?from=middle', { button: 1 });
  await waitFor('two background tabs', async () => (await shown(session)).titles.length === 3);
  const opened = await shown(session);
  expect(opened.titles.slice(1)).toEqual(['Link /test-pages/form-inputs', 'Link /test-pages/data-table?from=middle']);
  expect(opened.active).toBe(0);
  expect(await path()).toBe(here);

  await session.press('w', CTRL);
  await waitFor('two tabs', async () => (await shown(session)).titles.length === 2);
  await session.press('T', CTRL, SHIFT);
  await waitFor('the reopened tab', async () => (await shown(session)).titles.length === 3);
  expect((await shown(session)).active).toBe(2);
  await waitFor("the reopened tab's page", async () => (await path()) === first);

  // A plain click navigates in the tab; Alt+Left comes back.
  await session.execute(`const a = document.createElement('a'); a.href = '/test-pages/form-inputs'; document.body.append(a); a.click(); a.remove(); return true`);
  await waitFor('the linked page', async () => (await path()) === '/test-pages/form-inputs');
  await waitFor('the navigation recorded', async () => (await session.execute<boolean>('return !document.querySelector("[aria-label=\'Go back\']").disabled')));
  await session.press(LEFT, ALT);
  await waitFor('the page before', async () => (await path()) === first);

  const width = await session.execute<number>('return window.innerWidth');
  for (let i = 0; i < 3; i++) await session.press('=', CTRL);
  await waitFor('the page zoomed to 1.3', async () => {
    const w = await session.execute<number>('return window.innerWidth');
    return Math.abs(w - Math.round(width / 1.3)) <= 2;
  });
  await session.press('0', CTRL);
  await waitFor('the zoom reset', async () => (await session.execute<number>('return window.innerWidth')) === width);
  await session.end();
});

test('Ctrl+N opens exactly one further window, on the same page', async () => {
  const session = await openFrame();
  const [main] = await session.windowHandles();
  const page = await session.execute<string>('return location.pathname + location.search');
  await session.press('n', CTRL);
  const handles = await waitFor('a second window', async () => {
    const all = await session.windowHandles();
    return all.length === 2 && all;
  });
  await session.execute('return new Promise((r) => setTimeout(r, 1000))');
  expect(await session.windowHandles()).toHaveLength(2);
  await session.switchToWindow(handles.find((h) => h !== main)!);
  await waitFor('the new window on the same page', async () =>
    (await session.execute<string>('return document.querySelector("[data-testid=desktop-title-bar]") ? location.pathname + location.search : ""')) === page);
  expect(await session.invoke<string>('window.label')).toMatch(/^window-1-\d{13}$/);
  await session.end();
});
