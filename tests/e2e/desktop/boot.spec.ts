import { test, expect } from '@playwright/test';
import { useDesktop } from '../support/desktop';
import { waitFor } from '../support/webdriver';

// The UI's start in the real vanoku window, with no service reachable and no session.
const desk = useDesktop();

test('without a session the window ends on sign-in, with the splash gone and route data answered in the page', async () => {
  const session = await desk.driver.launch();
  const href = await session.waitForFirstRoute();
  expect(new URL(href).pathname).toBe('/auth');
  await waitFor('the splash to be removed', async () => (await session.execute<number>("return document.querySelectorAll('#vanoku-splash').length")) === 0);
  expect(await session.execute('return document.documentElement.getAttribute("data-theme")')).toBe('system');

  // The router's route-data requests never leave the page.
  const reply = await session.execute<{ type: string; nodes: null[] }>(
    "return fetch('/dashboard/__data.json?x-sveltekit-invalidated=011').then((r) => r.json())",
  );
  expect(reply).toEqual({ type: 'data', nodes: [null, null, null] });
  await session.end();
});

test('an in-app link navigates in place; a failed page load shows the error page with the update hint', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await session.execute(`
    window.samePage = true;
    const link = document.createElement('a');
    link.href = '/dashboard';
    link.textContent = 'to the dashboard';
    link.id = 'in-app-link';
    document.body.prepend(link);
    link.click();
  `);
  // No service answers: the dashboard's data cannot be fetched, so the error page shows in the same page.
  const status = await waitFor('the error page', async () =>
    session.execute<string | false>("return document.querySelector('[data-testid=error-status]')?.textContent || false"),
  );
  expect(String(status).trim()).toBe('503');
  expect(await session.execute('return window.samePage === true')).toBe(true);
  expect(await session.execute('return document.body.innerText')).toContain('This may be resolved by updating to the latest version.');
  await session.end();
});
