// What a vanoku:// address asks of the program.

export type DeepLinkTarget =
  | { kind: 'sign-in'; address: string }
  | { kind: 'page'; path: string }
  | { kind: 'unhandled' };

export const SIGN_IN_PREFIX = 'vanoku://oauth-callback';

/** Throws when the address is not a URL. */
export function deepLinkTarget(address: string): DeepLinkTarget {
  if (address.startsWith(SIGN_IN_PREFIX)) return { kind: 'sign-in', address };
  const url = new URL(address);
  // The part between "//" and the next "/" names nothing; "vanoku:////settings" opens /settings.
  const path = url.pathname.replace(/^\/{2,}/, '/');
  if (!path || path === '/') return { kind: 'unhandled' };
  return { kind: 'page', path: path + url.search };
}
