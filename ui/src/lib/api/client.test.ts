import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_VANOKU_SERVICE_ORIGIN: 'https://service.example.test' } }));
const desktopFetch = vi.fn(async () => new Response(null, { status: 204 }));
vi.mock('./desktop-transport', () => ({ desktopFetch }));

/** Loads the client in a page of the given kind; the page's own fetch records what it is given. */
async function clientIn(kind: 'desktop' | 'web') {
  vi.resetModules();
  desktopFetch.mockClear();
  const pageFetch = vi.fn(async () => new Response('{}'));
  vi.stubGlobal('window', kind === 'desktop' ? { __VANOKU__: {} } : {});
  vi.stubGlobal('document', {});
  vi.stubGlobal('fetch', pageFetch);
  const { apiFetch } = await import('./client');
  return { apiFetch, pageFetch };
}

afterEach(() => vi.unstubAllGlobals());

const JSON_TYPE: [string, string] = ['Content-Type', 'application/json'];

describe('apiFetch headers', () => {
  const form = new FormData();
  form.append('file', 'x');
  it.each([
    ['GET without headers', { method: 'GET' }, undefined],
    ['lower-case get', { method: 'get', headers: { Accept: 'application/json' } }, { Accept: 'application/json' }],
    ['POST with a JSON body', { method: 'POST', body: '{}' }, [JSON_TYPE]],
    ['DELETE without a body', { method: 'delete' }, [JSON_TYPE]],
    ['POST with form data', { method: 'POST', body: form }, undefined],
    ['POST naming Content-Type', { method: 'POST', body: 'a,b', headers: { 'Content-Type': 'text/csv' } }, { 'Content-Type': 'text/csv' }],
    [
      'POST with lower-case content-type gets the JSON type in front',
      { method: 'POST', body: 'x', headers: { 'content-type': 'text/plain' } },
      [JSON_TYPE, ['content-type', 'text/plain']],
    ],
    ['PATCH with other headers', { method: 'PATCH', body: '{}', headers: [['X-A', '1']] }, [JSON_TYPE, ['X-A', '1']]],
  ] as [string, RequestInit, HeadersInit | undefined][])('%s', async (_, options, headers) => {
    const { apiFetch, pageFetch } = await clientIn('web');
    await apiFetch('/api/things', options);
    const [url, init] = pageFetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/things');
    expect(init.method).toBe((options.method ?? 'GET').toUpperCase());
    expect(init.headers).toEqual(headers);
    expect(init.credentials).toBe('include');
  });

  it('lets the caller choose credentials', async () => {
    const { apiFetch, pageFetch } = await clientIn('web');
    await apiFetch('/api/x', { credentials: 'omit' });
    expect((pageFetch.mock.calls[0] as unknown as [string, RequestInit])[1].credentials).toBe('omit');
  });
});

describe('apiFetch on the desktop', () => {
  it('sends absolute service addresses through the host transport, not the page', async () => {
    const { apiFetch, pageFetch } = await clientIn('desktop');
    const res = await apiFetch('/api/items/1', { method: 'DELETE' });
    expect(pageFetch).not.toHaveBeenCalled();
    expect(desktopFetch).toHaveBeenCalledWith('https://service.example.test/api/items/1', {
      credentials: 'include',
      method: 'DELETE',
      headers: [JSON_TYPE],
    });
  });
});
