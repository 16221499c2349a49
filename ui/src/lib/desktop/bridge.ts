/**
 * The typed page side of the desktop host's bridge. The host injects `window.__VANOKU__` before any page
 * script runs; everything desktop-specific calls the host through `invoke` and `listen` here.
 */

export type Unlisten = () => void;

export interface VanokuBridge {
  platform: 'desktop';
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

/** A file-type filter of the save dialog. */
export interface SaveFilter {
  name: string;
  extensions: string[];
}

/** An update found by the host's updater. */
export interface UpdateInfo {
  version: string;
  date: string;
  body: string;
  currentVersion: string;
}

/** The payload of the "updater-progress" event. */
export type UpdateProgress =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** The payload of the "resized" event: the window's inner size in physical pixels and its maximised state. */
export interface WindowResized {
  width: number;
  height: number;
  maximized: boolean;
}

/** Commands the page sends to the host, with their arguments and results. */
export interface BridgeCommands {
  'app.name': { args: Record<string, never>; result: string };
  'app.version': { args: Record<string, never>; result: string };
  'window.show': { args: Record<string, never>; result: null };
  'window.hide': { args: Record<string, never>; result: null };
  'window.minimize': { args: Record<string, never>; result: null };
  'window.toggle_maximize': { args: Record<string, never>; result: null };
  'window.close': { args: Record<string, never>; result: null };
  'window.start_drag': { args: Record<string, never>; result: null };
  'window.set_zoom': { args: { factor: number }; result: null };
  'window.is_maximized': { args: Record<string, never>; result: boolean };
  'window.is_fullscreen': { args: Record<string, never>; result: boolean };
  'window.set_fullscreen': { args: { fullscreen: boolean }; result: null };
  'window.destroy': { args: Record<string, never>; result: null };
  /** Opens a further window (label `window-…`) on an in-app address. */
  'webview.create_window': {
    args: { label: string; url: string; title: string; width: number; height: number; minWidth: number; minHeight: number };
    result: null;
  };
  /** The update offered by the update endpoint, or null when there is nothing newer. */
  'updater.check': { args: Record<string, never>; result: UpdateInfo | null };
  /** Downloads, verifies and installs the update found by the last check; progress arrives as "updater-progress". */
  'updater.download_and_install': { args: Record<string, never>; result: null };
  'process.exit': { args: { code: number }; result: null };
  'process.restart': { args: Record<string, never>; result: null };
  'opener.open_url': { args: { url: string }; result: null };
  'notification.permission_state': { args: Record<string, never>; result: NotificationPermission };
  'notification.request_permission': { args: Record<string, never>; result: NotificationPermission };
  'notification.send': { args: { title: string; body?: string }; result: null };
  'dialog.save': { args: { defaultPath: string; filters: SaveFilter[] }; result: string | null };
  /** `data` is the file's bytes in Base64. */
  'fs.write_file': { args: { path: string; data?: string; more?: boolean; discard?: boolean }; result: null };
}

export type BridgeCommand = keyof BridgeCommands;

declare global {
  interface Window {
    __VANOKU__?: VanokuBridge;
  }
}

/** The host's bridge, when the page runs inside the desktop window. */
export function getBridge(): VanokuBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VANOKU__;
}

function requireBridge(): VanokuBridge {
  const bridge = getBridge();
  if (!bridge) throw new Error('The desktop host is not available');
  return bridge;
}

/** Calls a host command; rejects with the host's error text when the host refuses or fails it. */
export function invoke<C extends BridgeCommand>(cmd: C, args: BridgeCommands[C]['args']): Promise<BridgeCommands[C]['result']> {
  return requireBridge().invoke(cmd, args) as Promise<BridgeCommands[C]['result']>;
}

/** Listens for a host event such as "deep-link-received"; returns the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return requireBridge().listen(event, handler as (payload: unknown) => void);
}
