import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isHttpError, isRedirect } from '@sveltejs/kit';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_VANOKU_SERVICE_ORIGIN: 'https://service.example.test' } }));

let reply: () => Promise<Response>;
const pageFetch = vi.fn((..._args: unknown[]) => reply());

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal('window', {});
  vi.stubGlobal('document', {});
  vi.stubGlobal('fetch', pageFetch);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

async function load(path = '/api/things') {
  const { fetchNativeData } = await import('./native-data');
  return fetchNativeData(path);
}

/** The page failure a loader raised: status and message, or the redirect target. */
async function failure(): Promise<unknown> {
  try {
    await load();
  } catch (e) {
    if (isRedirect(e)) return { redirect: e.location, status: e.status };
    if (isHttpError(e)) return { status: e.status, message: e.body.message };
    throw e;
  }
  throw new Error('the load did not fail');
}

const json = (status: number, body: unknown) => async () =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

describe('fetchNativeData', () => {
  it('returns the reply without its success member', async () => {
    reply = json(200, { success: true, data: [1, 2] });
    expect(await load('/api/layout')).toEqual({ data: [1, 2] });
    const [url, init] = pageFetch.mock.calls.at(-1) as [string, RequestInit];
    expect(url).toBe('/api/layout');
    expect(init).toMatchObject({ method: 'GET', credentials: 'include', headers: { Accept: 'application/json' } });
  });

  it.each([
    [401, { redirect: '/auth', status: 302 }],
    [403, { status: 403, message: 'You do not have permission to access this page.' }],
    [404, { status: 404, message: 'The requested page was not found.' }],
    [500, { status: 500, message: 'A server error occurred. Please try again later.' }],
    [503, { status: 503, message: 'The server is temporarily unavailable. Please try again later.' }],
    [418, { status: 418, message: 'Something went wrong (error 418).' }],
    [502, { status: 502, message: 'Something went wrong (error 502).' }],
  ])('maps status %i', async (status, expected) => {
    reply = json(status, { success: false, error: 'nope' });
    expect(await failure()).toEqual(expected);
    expect(console.error).toHaveBeenCalledWith(`[fetchNativeData] ${status}: /api/things`);
  });

  it.each([
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), 503, 'Unable to connect to the server. Please check your internet connection.'],
    ['a body that is not JSON', async () => new Response('<html>'), 500, 'Invalid response from server.'],
    ['a 204 reply without a body', async () => new Response(null, { status: 204 }), 500, 'Invalid response from server.'],
    ['success false with status 200', json(200, { success: false, data: 1 }), 500, 'Unexpected response from server.'],
    ['a reply without success', json(200, { data: 1 }), 500, 'Unexpected response from server.'],
    ['a JSON array', json(200, [1]), 500, 'Unexpected response from server.'],
  ])('fails the page on %s', async (_, answer, status, message) => {
    reply = answer;
    expect(await failure()).toEqual({ status, message });
  });

  it('logs a network failure with the path', async () => {
    reply = async () => Promise.reject(new TypeError('Failed to fetch'));
    await failure();
    expect(console.error).toHaveBeenCalledWith('[fetchNativeData] Network error: /api/things', expect.any(TypeError));
  });
});
