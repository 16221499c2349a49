import { isDesktop, resolveUrl } from '$lib/core/platform';

type DesktopFetch = (url: string, init: RequestInit) => Promise<Response>;
let desktopTransport: Promise<DesktopFetch> | undefined;

/** The host's HTTP transport, loaded once on first use. */
function loadDesktopTransport(): Promise<DesktopFetch> {
  desktopTransport ??= import('./desktop-transport').then((m) => m.desktopFetch);
  return desktopTransport;
}

/**
 * Adds `Content-Type: application/json` in front of the caller's headers for requests that send something
 * other than form data, unless the caller named `Content-Type` itself. The name check is exact: a caller's
 * lower-case `content-type` still gets the JSON type in front of it.
 */
export function requestHeaders(method: string, body: BodyInit | null | undefined, headers: HeadersInit | undefined): HeadersInit | undefined {
  const isFormData = typeof FormData !== 'undefined' && body instanceof FormData;
  if (method === 'GET' || isFormData || hasExactContentType(headers)) return headers;
  return [['Content-Type', 'application/json'], ...headerEntries(headers)];
}

function headerEntries(headers: HeadersInit | undefined): [string, string][] {
  if (!headers) return [];
  if (Array.isArray(headers)) return headers.map(([k, v]) => [k, v]);
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return [...headers.entries()];
  return Object.entries(headers as Record<string, string>);
}

function hasExactContentType(headers: HeadersInit | undefined): boolean {
  if (!headers) return false;
  // A Headers object lower-cases every name, so it never holds the exact name.
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return false;
  return headerEntries(headers).some(([name]) => name === 'Content-Type');
}

/** Every call from the UI to the service goes through here. */
export function apiFetch(url: string, options: RequestInit = {}): Promise<Response> {
  const method = (options.method ?? 'GET').toUpperCase();
  const init: RequestInit = {
    credentials: 'include',
    ...options,
    method,
    headers: requestHeaders(method, options.body, options.headers),
  };
  const address = resolveUrl(url);
  if (isDesktop()) return loadDesktopTransport().then((desktopFetch) => desktopFetch(address, init));
  return fetch(address, init);
}
