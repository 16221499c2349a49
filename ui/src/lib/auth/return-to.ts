// The browser hand-off pages send the user back into the app; only plain in-app paths go along.

const SCRIPT_ADDRESS = /^\/*(javascript|data|vbscript):/i;

export function cleanReturnTo(value: unknown): string {
  if (typeof value !== 'string' || !value.startsWith('/') || value.startsWith('//') || SCRIPT_ADDRESS.test(value)) return '/';
  // A browser reads "/\host" as "//host": another site.
  if (value.startsWith('/\\')) return '/';
  return value;
}

export const DESKTOP_SCHEME = 'vanoku';
export const MOBILE_SCHEME = 'com.vanoku.app';

/** The address that hands a finished browser sign-in to the desktop program or the mobile shell. */
export function signInAppAddress(token: string, returnTo: string, platform: string): string {
  const scheme = platform === 'desktop' ? DESKTOP_SCHEME : MOBILE_SCHEME;
  return `${scheme}://oauth-callback?token=${encodeURIComponent(token)}&returnTo=${encodeURIComponent(returnTo)}`;
}

/** Accounting connections always return to the mobile shell's scheme. */
export function accountingAppAddress(success: boolean, provider: string, error: string, returnTo: string): string {
  const back = `returnTo=${encodeURIComponent(returnTo)}`;
  return success
    ? `${MOBILE_SCHEME}://accounting-callback?success=true&provider=${encodeURIComponent(provider)}&${back}`
    : `${MOBILE_SCHEME}://accounting-callback?success=false&error=${encodeURIComponent(error)}&${back}`;
}

/** `returnTo` with one query parameter added, for "Continue in browser". */
export function withQuery(path: string, name: string, value: string): string {
  const url = new URL(path, 'http://x');
  url.searchParams.set(name, value);
  return url.pathname + url.search + url.hash;
}
