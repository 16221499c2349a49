import { test, expect } from '@playwright/test';
import { useDesktop } from '../support/desktop';
import { runHost, waitFor } from '../support/webdriver';

const desk = useDesktop();

test('a second launch shows the running window and hands over its vanoku:// arguments', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await session.execute(`
    window.__deepLinks = [];
    window.__VANOKU__.listen('deep-link-received', (url) => window.__deepLinks.push(url));`);
  await session.invoke('window.hide');
  expect(await session.invoke('window.is_visible')).toBe(false);

  // Addresses the page logs and ignores, so it stays on its route while the test reads them.
  const code = await runHost(desk.home, ['https://vanoku.example/x', 'vanoku://dashboard', 'vanoku:/one-slash', '--flag', 'vanoku://']);
  expect(code).toBe(0);

  await waitFor('the hand-over', async () => (await session.execute<string[]>('return window.__deepLinks')).length === 2);
  expect(await session.execute('return window.__deepLinks')).toEqual(['vanoku://dashboard', 'vanoku://']);
  expect(await session.invoke('window.is_visible')).toBe(true);
  await session.end();
});
