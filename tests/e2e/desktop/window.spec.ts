import { test, expect } from '@playwright/test';
import fs from 'node:fs';
import { useDesktop } from '../support/desktop';
import { waitFor, type Session } from '../support/webdriver';

// The real vanoku window under WebKitWebDriver, each test with a fresh home.
const desk = useDesktop();

/** Quits through the page's process-exit operation, as the Quit command does, and waits for the saved state. */
async function quit(session: Session) {
  await session.invoke('process.exit', { code: 0 }).catch(() => {});
  await waitFor('the window state written at exit', () => fs.existsSync(desk.home.stateFile));
  await session.end();
}

test('opens the main window on the first route, served from the private origin', async () => {
  const session = await desk.driver.launch();
  const href = await session.waitForFirstRoute();
  expect(new URL(href).origin === 'app://localhost' || href.startsWith('app://localhost/')).toBe(true);
  expect(await session.execute('return window.__VANOKU__.platform')).toBe('desktop');
  expect(await session.invoke('app.name')).toBe('Vanoku');
  expect(await session.invoke('app.version')).toBe('26.6.0');
  // A module of the UI build was served as JavaScript from the embedded table.
  const scriptTypes = await session.execute<string[]>(
    `return Promise.all([...document.querySelectorAll('link[rel=modulepreload], script[src]')].slice(0, 3)
       .map((e) => fetch(e.href || e.src).then((r) => r.headers.get('content-type'))))`,
  );
  expect(scriptTypes.length).toBeGreaterThan(0);
  for (const t of scriptTypes) expect(t).toContain('text/javascript');
  // An operation outside the capability set is refused, naming it.
  const refused = await session.execute<string>(
    `return window.__VANOKU__.invoke('window.set_size', {}).then(() => 'ran', (e) => e.message)`,
  );
  expect(refused).toContain('window.set_size');
  await session.end();
});

test('the window opens at 1200 × 800 and cannot be made smaller than 800 × 600', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  const rect = await session.rect();
  expect([rect.width, rect.height]).toEqual([1200, 800]);
  await session.setRect({ width: 500, height: 400 });
  const small = await waitFor('the resize', async () => {
    const r = await session.rect();
    return r.width !== 1200 && r;
  });
  expect([small.width, small.height]).toEqual([800, 600]);
  await session.end();
});

test('size and position survive Quit and a new start', async () => {
  let session = await desk.driver.launch();
  await session.waitForFirstRoute();
  await session.setRect({ x: 120, y: 90, width: 1000, height: 700 });
  await waitFor('the move', async () => {
    const r = await session.rect();
    return r.x === 120 && r.y === 90 && r.width === 1000 && r.height === 700;
  });
  await quit(session);
  const saved = JSON.parse(fs.readFileSync(desk.home.stateFile, 'utf8'));
  expect(saved.main).toMatchObject({ width: 1000, height: 700, x: 120, y: 90, maximized: false, visible: true, decorated: false, fullscreen: false });
  expect(Object.keys(saved.main)).toHaveLength(10);

  session = await desk.driver.launch();
  await session.waitForFirstRoute();
  expect(await session.rect()).toEqual({ x: 120, y: 90, width: 1000, height: 700 });
  await session.end();
});

test('a saved position on a monitor that is gone is not applied; the size is', async () => {
  fs.mkdirSync(desk.home.configDir, { recursive: true });
  const state = { width: 900, height: 650, x: 5000, y: 3000, prev_x: 0, prev_y: 0, maximized: false, visible: true, decorated: false, fullscreen: false };
  fs.writeFileSync(desk.home.stateFile, JSON.stringify({ main: state }, null, 2));
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  const rect = await session.rect();
  expect([rect.width, rect.height]).toEqual([900, 650]);
  expect(rect.x).toBeLessThan(1920);
  expect(rect.y).toBeLessThan(1080);
  await session.end();
});

test('a malformed window-state file does not stop start-up', async () => {
  fs.mkdirSync(desk.home.configDir, { recursive: true });
  fs.writeFileSync(desk.home.stateFile, '{"main": {"width": 1000,');
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  const rect = await session.rect();
  expect([rect.width, rect.height]).toEqual([1200, 800]);
  await session.end();
});
