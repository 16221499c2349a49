import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: {} }));

afterEach(() => vi.unstubAllGlobals());

function storage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}

async function start(opts: { desktop: boolean; attempted?: boolean }) {
  vi.resetModules();
  const assign = vi.fn();
  const session = storage(opts.attempted ? { sessionRestoreAttempted: 'true' } : {});
  vi.stubGlobal('window', { location: { assign }, ...(opts.desktop ? { __VANOKU__: {} } : {}) });
  vi.stubGlobal('document', { getElementById: () => null });
  vi.stubGlobal('sessionStorage', session);
  const { checkSessionAtStart } = await import('./session-restore');
  return { assign, session, checkSessionAtStart };
}

const user = { id: 'u1', verified: 1 };

describe('start-up sign-in check', () => {
  it.each([
    ['no user on the dashboard', null, '/dashboard', '/auth', 'true'],
    ['no user on a page of a project', null, '/o1/p1/contracts', '/auth', 'true'],
    ['no user already on sign-in', null, '/auth', null, 'true'],
    ['no user on a sign-in sub-page', null, '/auth/verify-email', null, 'true'],
    ['a user on sign-in', user, '/auth', '/dashboard', null],
    ['a user on the register page', user, '/register', '/dashboard', null],
    ['a user anywhere else', user, '/o1/dashboard', null, null],
    ['a user on sign-in with a restored tab', user, '/auth', '/o1/p1/meetings', null, '/o1/p1/meetings'],
    ['a user on sign-in whose tab is sign-in', user, '/auth', '/dashboard', null, '/auth?returnTo=%2F'],
  ])('desktop, %s', async (_, u, path, loaded, attempted, restored?: string) => {
    const s = await start({ desktop: true });
    s.checkSessionAtStart({ user: u, id: null, header: null }, path, restored);
    expect(s.assign.mock.calls).toEqual(loaded ? [[loaded]] : []);
    expect(s.session.items.get('sessionRestoreAttempted') ?? null).toBe(attempted);
  });

  it('runs once per window and never in a browser', async () => {
    const again = await start({ desktop: true, attempted: true });
    again.checkSessionAtStart({ user: null, id: null, header: null }, '/dashboard');
    const browser = await start({ desktop: false });
    browser.checkSessionAtStart({ user: null, id: null, header: null }, '/dashboard');
    expect([...again.assign.mock.calls, ...browser.assign.mock.calls]).toEqual([]);
  });
});
