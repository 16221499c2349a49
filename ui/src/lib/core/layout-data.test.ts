import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: {} }));

const header = { organisations: [{ id: 'o1', name: 'Acme' }], projects: [] };
let answer: (init: RequestInit) => Promise<Response>;
const pageFetch = vi.fn((_url: string, init: RequestInit) => answer(init));

beforeEach(() => {
  vi.resetModules();
  pageFetch.mockClear();
  vi.stubGlobal('window', {});
  vi.stubGlobal('document', {});
  vi.stubGlobal('sessionStorage', { setItem: vi.fn(), getItem: () => null });
  vi.stubGlobal('fetch', pageFetch);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function load(data: Record<string, unknown> | null = null) {
  const { loadRootLayout } = await import('./layout-data');
  const depends = vi.fn();
  return { result: await loadRootLayout({ data, depends }), depends };
}

const json = (status: number, body: unknown) => async () => new Response(JSON.stringify(body), { status });
const empty = { user: null, id: null, header: null };

describe('root layout data', () => {
  it('takes the user, identifier and header from the service', async () => {
    answer = json(200, { success: true, id: 'u1', user: { id: 'u1', firstName: 'Ada' }, header });
    const { result, depends } = await load();
    expect(result).toEqual({ user: { id: 'u1', firstName: 'Ada' }, id: 'u1', header });
    expect(depends).toHaveBeenCalledWith('app:layout');
    expect(pageFetch.mock.calls[0][0]).toBe('/api/layout');
    expect(pageFetch.mock.calls[0][1]).toMatchObject({ credentials: 'include', headers: { Accept: 'application/json' } });
  });

  it.each([
    ['401', json(401, { success: false })],
    ['a reply without success', json(200, { header })],
    ['a reply without a header', json(200, { success: true, user: { id: 'u1' } })],
    ['an unreadable body', async () => new Response('<html>')],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('keeps the data as it was on %s', async (_, reply) => {
    answer = reply;
    expect((await load()).result).toEqual(empty);
  });

  it('does not ask again when the data already carries the header', async () => {
    const data = { user: { id: 'u1' }, id: 'u1', header };
    expect((await load(data)).result).toEqual(data);
    expect(pageFetch).not.toHaveBeenCalled();
  });

  it('gives up after 15 seconds and aborts an earlier request still running', async () => {
    vi.useFakeTimers();
    const signals: AbortSignal[] = [];
    answer = (init) =>
      new Promise((_, reject) => {
        const signal = init.signal as AbortSignal;
        signals.push(signal);
        signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    const { loadRootLayout } = await import('./layout-data');
    const first = loadRootLayout({ data: null, depends: vi.fn() });
    const second = loadRootLayout({ data: null, depends: vi.fn() });
    await vi.advanceTimersByTimeAsync(0);
    expect(signals.map((s) => s.aborted)).toEqual([true, false]);
    expect(await first).toEqual(empty);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(signals[1].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await second).toEqual(empty);
  });
});
