import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: {} }));

afterEach(() => vi.unstubAllGlobals());

/** A fresh page: the host answers the permission state with `state` and grants or refuses a request. */
async function pageWith(opts: { desktop: boolean; focused: boolean; state: string; request?: string }) {
  vi.resetModules();
  const invoke = vi.fn(async (cmd: string) =>
    cmd === 'notification.permission_state' ? opts.state : cmd === 'notification.request_permission' ? opts.request : null,
  );
  vi.stubGlobal('window', opts.desktop ? { __VANOKU__: { platform: 'desktop', invoke, listen: vi.fn() } } : {});
  vi.stubGlobal('document', { hasFocus: () => opts.focused });
  const { notifySystem } = await import('./system-notification');
  return { invoke, notifySystem, sent: () => invoke.mock.calls.filter(([cmd]) => cmd === 'notification.send') };
}

describe('system notifications', () => {
  it.each([
    ['desktop, unfocused, permitted', { desktop: true, focused: false, state: 'granted' }, 1],
    ['desktop, unfocused, granted on request', { desktop: true, focused: false, state: 'default', request: 'granted' }, 1],
    ['desktop, unfocused, refused', { desktop: true, focused: false, state: 'default', request: 'denied' }, 0],
    ['desktop, focused', { desktop: true, focused: true, state: 'granted' }, 0],
    ['browser, unfocused', { desktop: false, focused: false, state: 'granted' }, 0],
  ])('%s → %i sent', async (_, opts, count) => {
    const page = await pageWith(opts);
    await page.notifySystem('Network Lost', "You're offline — some features may be unavailable");
    expect(page.sent()).toHaveLength(count);
    if (count) expect(page.sent()[0]).toEqual(['notification.send', { title: 'Network Lost', body: "You're offline — some features may be unavailable" }]);
  });

  it('asks for permission once per page', async () => {
    const page = await pageWith({ desktop: true, focused: false, state: 'default', request: 'granted' });
    await page.notifySystem('Claim Submitted');
    await page.notifySystem('Variation Approved');
    const asked = page.invoke.mock.calls.filter(([cmd]) => cmd !== 'notification.send');
    expect(asked).toEqual([['notification.permission_state', {}], ['notification.request_permission', {}]]);
    expect(page.sent()).toHaveLength(2);
  });
});
