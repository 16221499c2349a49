import { test, expect } from '@playwright/test';
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { useDesktop } from '../support/desktop';
import { sleep, waitFor, type Session } from '../support/webdriver';

// The host's window events reach the page: "resized" carries the size and maximised state the
// title bar shows, and closing the window through the window manager hides it with "close-requested".
// Maximising and closing need a window manager: openbox runs on the test display for this file.
const desk = useDesktop();
let windowManager: ChildProcess;

test.beforeAll(async () => {
  windowManager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await sleep(500);
});

test.afterAll(async () => {
  windowManager.kill('SIGTERM');
  await new Promise((r) => windowManager.once('exit', r));
});

interface Resized {
  width: number;
  height: number;
  maximized: boolean;
}

/** Records the host events the page hears from now on. */
function record(session: Session, event: string) {
  return session.execute(`window.__heard ??= {}; window.__heard[arguments[0]] = [];
    window.__VANOKU__.listen(arguments[0], (p) => window.__heard[arguments[0]].push(p));`, event);
}
const heard = <T>(session: Session, event: string) => session.execute<T[]>('return window.__heard[arguments[0]]', event);
const maximiseButton = (session: Session) =>
  session.execute<string | null>(`return document.querySelector('[data-testid=desktop-title-bar] button[aria-label=Maximise], [data-testid=desktop-title-bar] button[aria-label=Restore]')?.getAttribute('aria-label') ?? null`);

test('the title bar keeps the maximised state from the host\'s resized events, whoever maximises', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await waitFor('the title bar', async () => (await maximiseButton(session)) === 'Maximise');
  await record(session, 'resized');

  // Maximised by the host, not by the title bar: only the event can tell the page.
  await session.invoke('window.maximize');
  await waitFor('the restore button', async () => (await maximiseButton(session)) === 'Restore');
  const maximised = (await heard<Resized>(session, 'resized')).at(-1)!;
  expect(maximised.maximized).toBe(true);
  expect(maximised.width).toBeGreaterThan(1200);
  expect(maximised.height).toBeGreaterThan(800);

  // The title bar's own button restores the window.
  await session.click('[data-testid=desktop-title-bar] button[aria-label=Restore]');
  await waitFor('the maximise button', async () => (await maximiseButton(session)) === 'Maximise');
  expect((await heard<Resized>(session, 'resized')).at(-1)).toEqual({ width: 1200, height: 800, maximized: false });

  // A plain resize is heard with its new size, once.
  const before = (await heard<Resized>(session, 'resized')).length;
  await session.setRect({ width: 1000, height: 700 });
  await waitFor('the resized event', async () => (await heard<Resized>(session, 'resized')).length > before);
  await sleep(300);
  expect((await heard<Resized>(session, 'resized')).slice(before)).toEqual([{ width: 1000, height: 700, maximized: false }]);
  await session.end();
});

test('closing the window from the window manager hides it, the page hears close-requested, and the program keeps running', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await record(session, 'close-requested');
  expect(await session.invoke('window.is_visible')).toBe(true);

  // Alt+F4 through the X server, where the window manager takes it and asks the window to close.
  execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--class', 'vanoku', 'windowactivate', '--sync'], { timeout: 10_000 });
  execFileSync('xdotool', ['key', 'alt+F4'], { timeout: 10_000 });
  await waitFor('the window hidden', async () => (await session.invoke('window.is_visible')) === false);
  expect(await heard(session, 'close-requested')).toHaveLength(1);

  // The same window and page come back.
  await session.invoke('window.show');
  expect(await session.invoke('window.is_visible')).toBe(true);
  expect(await heard(session, 'close-requested')).toHaveLength(1);
  await session.end();
});
