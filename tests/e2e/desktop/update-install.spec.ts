import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { hostBinary, root } from '../support/paths';
import { useDesktop } from '../support/desktop';
import { runHost, sleep, waitFor, type Session } from '../support/webdriver';

// Updates end to end: the service publishes releases from its releases directory, the program (a copy
// installed in a directory of its own) checks, downloads, verifies and installs, and restarts.

const testSecretKey = path.join(root, 'tools', 'dev-keys', 'minisign.test-secret.key');

let work: string;

test.beforeEach(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vanoku-update-'));
  fs.mkdirSync(path.join(work, 'releases'));
});
// The update endpoint is a build setting: the service runs at the origin the program was built for.
const desk = useDesktop({ service: () => ['--releases-dir', path.join(work, 'releases')] });
test.afterEach(() => fs.rmSync(work, { recursive: true, force: true }));

/** An install directory holding this build as the given version (its version stamps rewritten). */
function programDir(dir: string, version: string): string {
  const bytes = fs.readFileSync(hostBinary);
  const stamp = Buffer.from('26.6.0');
  let stamps = 0;
  for (let at = bytes.indexOf(stamp); at >= 0; at = bytes.indexOf(stamp, at + stamp.length), stamps++)
    Buffer.from(version).copy(bytes, at);
  expect(stamps).toBeGreaterThan(0);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'vanoku'), bytes, { mode: 0o755 });
  fs.writeFileSync(path.join(dir, 'VERSION'), version);
  return dir;
}

/** Publishes a release as a deployment does: the archive, its signature and its notes in the releases directory. */
function publish(version: string, notes: string) {
  const releases = path.join(work, 'releases');
  const archive = path.join(releases, `vanoku-${version}.tar.gz`);
  const contents = programDir(path.join(work, `build-${version}`), version);
  execFileSync('tar', ['-czf', archive, '-C', contents, '.']);
  execFileSync('minisign', ['-S', '-s', testSecretKey, '-m', archive, '-t', `vanoku ${version}`], { stdio: 'ignore' });
  fs.writeFileSync(path.join(releases, `vanoku-${version}.notes.md`), notes);
}

const dialog = (session: Session) =>
  session.execute<{ title: string; text: string } | null>(`
    const d = document.querySelector('[role=dialog]');
    return d && { title: d.querySelector('[data-dialog-title]')?.textContent.trim() ?? '', text: d.querySelector('[data-testid=update-dialog]')?.textContent.replace(/\\s+/g, ' ').trim() ?? '' };`);

async function checkFromTheHelpMenu(session: Session) {
  await session.click(`//button[normalize-space()='Help']`);
  await session.click(`//*[@role='menuitem'][contains(., 'Check for Updates...')]`);
}

/** The processes running the program of this install directory (the path of their executable). */
function runningFrom(dir: string): { pid: number; exe: string }[] {
  const found: { pid: number; exe: string }[] = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = fs.readlinkSync(`/proc/${pid}/exe`);
      if (exe.startsWith(path.join(dir, 'vanoku'))) found.push({ pid: Number(pid), exe });
    } catch {
      /* gone or not ours */
    }
  }
  return found;
}

test('a manual check reports "You\'re Up to Date"; with a newer signed release, "Update & Restart" installs it and the program comes back as it', async () => {
  const installDir = programDir(path.join(work, 'apps', 'vanoku'), '26.6.0');
  publish('26.6.0', 'The running version');
  const session = await desk.driver.launch([], path.join(installDir, 'vanoku'));
  await session.waitForFirstRoute();
  const launched = runningFrom(installDir);
  expect(launched).toHaveLength(1);
  const before = launched[0];
  await waitFor('the title bar', () => session.execute<boolean>('return !!document.querySelector("[data-testid=desktop-title-bar]")'));

  await checkFromTheHelpMenu(session);
  await waitFor('the up-to-date dialog', async () => (await dialog(session))?.title === "You're Up to Date");
  expect((await dialog(session))?.text).toBe('Vanoku v26.6.0 is the latest version.');
  await session.click(`//button[normalize-space()='OK']`);
  await waitFor('the dialog closed', async () => (await dialog(session)) === null);

  publish('26.6.1', 'Faster registers');
  await checkFromTheHelpMenu(session);
  await waitFor('the offered update', async () => (await dialog(session))?.title === 'Update Available');
  expect((await dialog(session))?.text).toBe('A new version of Vanoku is available: v26.6.1 (current: v26.6.0) Faster registers');

  await session.click(`//button[normalize-space()='Update & Restart']`);
  await waitFor('the installed update', async () => (await dialog(session))?.title === 'Update Ready', 60_000);
  expect(fs.readFileSync(path.join(installDir, 'VERSION'), 'utf8')).toBe('26.6.1');
  expect(fs.readdirSync(path.dirname(installDir))).toEqual(['vanoku']);
  // The running program's files are gone from the install directory: it still runs the old version.
  expect(fs.readlinkSync(`/proc/${before.pid}/exe`).endsWith('(deleted)')).toBe(true);

  // The program ends during the click, so the click itself may report a lost window.
  await session.click(`//button[normalize-space()='Restart Now']`).catch(() => {});
  // The same process starts again from the install directory, now the new version.
  const after = await waitFor('the program started again', () => {
    return runningFrom(installDir).find((p) => p.pid === before.pid);
  });
  expect(after.exe).toBe(path.join(installDir, 'vanoku'));
  expect(fs.readFileSync(after.exe).includes(Buffer.from('26.6.1'))).toBe(true);
  await sleep(2000);
  expect(runningFrom(installDir).map((p) => p.pid)).toEqual([before.pid]);
  // The restarted program is the running instance: a second launch hands over to it and ends.
  expect(await runHost(desk.home, ['vanoku://dashboard'])).toBe(0);
});
