import { beforeAll, describe, expect, it } from 'vitest';

// The host's updater as the page sees it: answers set per test, progress events delivered as the host does.
let answer: (cmd: string) => Promise<unknown> = async () => null;
const listeners = new Map<string, (payload: unknown) => void>();
const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload);

beforeAll(() => {
  (globalThis as { window?: unknown }).window = {
    __VANOKU__: {
      platform: 'desktop',
      invoke: (cmd: string) => answer(cmd),
      listen: (event: string, handler: (payload: unknown) => void) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    },
  };
});

const updates = () => import('./updates');

describe('update checks', () => {
  it.each([
    { manual: true, reply: async () => null, expected: { status: 'up_to_date', currentVersion: '26.6.0' } },
    { manual: false, reply: async () => null, expected: { status: 'idle' } },
    { manual: true, reply: async () => Promise.reject(new Error('the updater response is not a JSON object')), expected: { status: 'error', message: 'the updater response is not a JSON object', during: 'check' } },
    { manual: false, reply: async () => Promise.reject(new Error('unreachable')), expected: { status: 'idle' } },
    {
      manual: false,
      reply: async () => ({ version: '26.6.1', date: '', body: 'Faster registers', currentVersion: '26.6.0' }),
      expected: { status: 'available', version: '26.6.1', body: 'Faster registers', currentVersion: '26.6.0' },
    },
  ])('a check (manual: $manual) ends $expected.status', async ({ manual, reply, expected }) => {
    const { checkForUpdates, getUpdateState } = await updates();
    answer = async (cmd) => (cmd === 'app.version' ? '26.6.0' : reply());
    await checkForUpdates(manual);
    expect(getUpdateState()).toEqual(expected);
  });
});

describe('download and install', () => {
  it('counts progress from the events and is ready only once the install has finished', async () => {
    const { checkForUpdates, downloadAndInstall, getUpdateState, onUpdateStateChange } = await updates();
    answer = async () => ({ version: '26.6.1', date: '', body: '', currentVersion: '26.6.0' });
    await checkForUpdates(true);
    const seen: string[] = [];
    const stop = onUpdateStateChange((s) => seen.push(s.status === 'downloading' ? `${s.progress}/${s.total}` : s.status));
    let finish!: () => void;
    answer = () => new Promise((resolve) => (finish = () => resolve(null)));
    const running = downloadAndInstall();
    emit('updater-progress', { event: 'Started', data: { contentLength: null } });
    emit('updater-progress', { event: 'Progress', data: { chunkLength: 700 } });
    emit('updater-progress', { event: 'Finished' });
    expect(getUpdateState()).toEqual({ status: 'downloading', progress: 700, total: 0 });
    finish();
    await running;
    stop();
    expect(seen).toEqual(['0/0', '0/0', '700/0', 'ready']);

    answer = async () => Promise.reject(new Error("the update's signature does not match the downloaded file"));
    await downloadAndInstall();
    expect(getUpdateState()).toEqual({ status: 'error', message: "the update's signature does not match the downloaded file", during: 'install' });
  });
});
