import { goto } from '$app/navigation';
import { serviceOrigin } from './config';

/** Where the page runs: inside the desktop host, inside the mobile shell, or in an ordinary browser. */
export type Platform = 'desktop' | 'mobile' | 'web';

interface MobileShell {
  isNativePlatform(): boolean;
  /** Writes Base64 bytes to a path inside the device's documents folder, creating folders as needed. */
  writeDocument?(path: string, base64: string): Promise<void>;
}

declare global {
  interface Window {
    /** The mobile shell's bridge, present only inside the mobile app. */
    __VANOKU_MOBILE__?: MobileShell;
  }
}

export function detectPlatform(win: (Window & typeof globalThis) | undefined): Platform {
  if (!win) return 'web';
  if (win.__VANOKU__) return 'desktop';
  if (win.__VANOKU_MOBILE__?.isNativePlatform()) return 'mobile';
  return 'web';
}

let platform: Platform | undefined;

/** The platform, decided once per page load. */
export function getPlatform(): Platform {
  platform ??= detectPlatform(typeof window === 'undefined' ? undefined : window);
  return platform;
}

export const isDesktop = (): boolean => getPlatform() === 'desktop';
export const isMobile = (): boolean => getPlatform() === 'mobile';
export const isWeb = (): boolean => getPlatform() === 'web';
/** Desktop or mobile: the UI runs inside a native shell rather than a browser tab. */
export const isNativePlatform = (): boolean => getPlatform() !== 'web';

/** True when running in a browser context (a window and a document exist). */
export const inBrowser = (): boolean => typeof window !== 'undefined' && typeof document !== 'undefined';

/** The service origin on native platforms; empty on the web, where service paths are relative to the page. */
export function getApiBaseUrl(): string {
  return isNativePlatform() ? serviceOrigin : '';
}

const ABSOLUTE = /^(https?:|blob:|data:)/;

/** Absolute addresses pass through; anything else gets the service base address in front. */
export function resolveUrl(path: string): string {
  return ABSOLUTE.test(path) ? path : getApiBaseUrl() + path;
}

export interface NavigateOptions {
  replaceState?: boolean;
  noScroll?: boolean;
  keepFocus?: boolean;
  invalidateAll?: boolean;
  state?: App.PageState;
}

/** In-app navigation; the mobile shell gets a full page load instead. */
export function navigate(url: string, options: NavigateOptions = {}): Promise<void> {
  if (isMobile()) {
    if (options.replaceState) window.location.replace(url);
    else window.location.assign(url);
    return Promise.resolve();
  }
  return goto(url, options);
}

/** Session-storage record of the address last loaded on purpose as a full page. */
const OPENED_ADDRESS_KEY = 'vanoku-opened-address';

/**
 * The address this document was loaded at, read when the app starts, before the router's redirects (the
 * start address `/` moves on to the dashboard or onboarding in the same document).
 */
const documentAddress = typeof location === 'undefined' ? '' : location.pathname + location.search;

/**
 * Loads an address as a full page: index.html boots again with the current storage. The address is
 * remembered, so the desktop's tab restore keeps it instead of going back to the stored tab.
 */
export function loadFullPage(url: string): void {
  try {
    const target = new URL(url, window.location.href);
    if (target.origin === window.location.origin) sessionStorage.setItem(OPENED_ADDRESS_KEY, target.pathname + target.search);
  } catch {
    // Without storage the restore simply goes back to the stored tab.
  }
  window.location.assign(url);
}

/**
 * Whether this document was loaded at the address `loadFullPage` was last asked to open (wherever the
 * router went on from there); asks only once per load.
 */
export function takeOpenedAddress(): boolean {
  try {
    const opened = sessionStorage.getItem(OPENED_ADDRESS_KEY);
    sessionStorage.removeItem(OPENED_ADDRESS_KEY);
    return opened !== null && opened === documentAddress;
  } catch {
    return false;
  }
}
