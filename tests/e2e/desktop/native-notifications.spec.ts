import { test, expect } from '@playwright/test';
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useDesktop } from '../support/desktop';
import { waitFor, type Session } from '../support/webdriver';

// Notifications are permitted while a notification server answers on the session bus. The test
// session's bus starts dunst on demand; a private bus with no server stands for a desktop without one.

/** The notifications dunst has shown, closed first so that its history holds them all. */
function shownByDunst(): { appname: string; summary: string; body: string }[] {
  execFileSync('dunstctl', ['close-all'], { timeout: 10_000 });
  const history = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8', timeout: 10_000 }));
  return (history.data[0] ?? []).map((n: Record<string, { data: string }>) => ({
    appname: n.appname.data,
    summary: n.summary.data,
    body: n.body.data,
  }));
}

const permission = (session: Session) =>
  session.execute<{ state: string; requested: string; page: string }>(`return (async () => ({
    state: await window.__VANOKU__.invoke('notification.permission_state'),
    requested: await window.__VANOKU__.invoke('notification.request_permission'),
    page: await Notification.requestPermission(),
  }))()`);

test.describe('with a notification server', () => {
  const desk = useDesktop();

  test('permission is granted and the network monitor\'s notification reaches the server while the window is hidden', async () => {
    const session = await desk.driver.launch();
    await session.waitForFirstRoute();
    expect(await permission(session)).toEqual({ state: 'granted', requested: 'granted', page: 'granted' });
    const lost = { appname: 'Vanoku', summary: 'Network Lost', body: "You're offline — some features may be unavailable" };
    const before = shownByDunst().filter((n) => n.summary === lost.summary).length;

    await session.invoke('window.hide');
    await waitFor('the window without focus', () => session.execute<boolean>('return !document.hasFocus()'));
    await session.execute(`window.dispatchEvent(new Event('offline'))`);
    const shown = await waitFor('the notification shown', () => {
      const matching = shownByDunst().filter((n) => n.summary === lost.summary);
      return matching.length > before && matching;
    });
    expect(shown[0]).toEqual(lost);
    await session.end();
  });
});

test.describe('without a notification server', () => {
  let bus: ChildProcess;
  let address = '';
  const config = path.join(os.tmpdir(), `vanoku-bare-bus-${process.pid}.conf`);

  test.beforeAll(async () => {
    // A session bus that starts no services: nothing answers for notifications.
    fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=${os.tmpdir()}</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`);
    bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    address = await new Promise<string>((resolve) => bus.stdout!.once('data', (d) => resolve(String(d).trim())));
  });

  test.afterAll(async () => {
    bus.kill('SIGTERM');
    fs.rmSync(config, { force: true });
  });

  const desk = useDesktop({ prepare: (home) => (home.env.DBUS_SESSION_BUS_ADDRESS = address) });

  test('permission is denied and sending fails', async () => {
    const session = await desk.driver.launch();
    await session.waitForFirstRoute();
    expect(await permission(session)).toEqual({ state: 'denied', requested: 'denied', page: 'denied' });
    const sent = await session.execute<string>(
      `return window.__VANOKU__.invoke('notification.send', { title: 'Test' }).then(() => 'sent', (e) => e.message)`,
    );
    expect(sent).toContain('no notification service');
    await session.end();
  });
});
