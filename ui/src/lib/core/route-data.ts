/**
 * On native platforms the router's per-route data requests are answered in the page: no route ever gets
 * data from a server-side loader; every page loads its own data from the service.
 */

const DATA_SUFFIX = '/__data.json';
const INVALIDATED_PARAM = 'x-sveltekit-invalidated';

/** True for the address of a route-data file, with or without a query. */
export function isRouteDataRequest(url: URL): boolean {
  return url.pathname === '/__data.json' || url.pathname.endsWith(DATA_SUFFIX);
}

/** One level per digit of the router's run of `0`/`1` digits, or 2 when the request names none. */
export function routeDataLevels(url: URL): number {
  const run = url.searchParams.get(INVALIDATED_PARAM);
  return run && /^[01]+$/.test(run) ? run.length : 2;
}

export function routeDataReply(url: URL): Response {
  const body = JSON.stringify({ type: 'data', nodes: Array.from({ length: routeDataLevels(url) }, () => null) });
  return new Response(body, { status: 200, headers: { 'content-type': 'application/json' } });
}

function requestUrl(input: RequestInfo | URL, base: string): URL | null {
  try {
    if (input instanceof URL) return input;
    return new URL(typeof input === 'string' ? input : input.url, base);
  } catch {
    return null;
  }
}

/** Scheme and host compared directly: the private `app:` scheme has an opaque origin in some engines. */
function samePlace(a: URL, b: URL): boolean {
  return a.protocol === b.protocol && a.host === b.host;
}

/** Wraps the page's request function so route-data requests of the page's own origin never reach the network. */
export function interceptRouteData(win: Window & typeof globalThis): void {
  const pageFetch = win.fetch.bind(win);
  win.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const url = requestUrl(input, win.location.href);
    if (url && samePlace(url, new URL(win.location.href)) && isRouteDataRequest(url)) return Promise.resolve(routeDataReply(url));
    return pageFetch(input, init);
  };
}
