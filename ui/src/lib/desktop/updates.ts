/**
 * Updates of the desktop program: one module shared by the title bar's menu, the update dialog and the error
 * page. The host's updater does the network, verification and installation work; this module drives it
 * and holds the state every view shows.
 */
import { isDesktop } from '$lib/core/platform';
import { invoke, listen, type UpdateInfo, type UpdateProgress } from './bridge';

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking'; manual: boolean }
  | { status: 'available'; version: string; body: string; currentVersion: string }
  | { status: 'up_to_date'; currentVersion: string }
  | { status: 'downloading'; progress: number; total: number }
  | { status: 'ready' }
  /** `during`: whether the check or the download and install failed. */
  | { status: 'error'; message: string; during: 'check' | 'install' };

export const AUTOMATIC_CHECK_DELAY_MS = 10_000;

let state: UpdateState = { status: 'idle' };
let held: UpdateInfo | null = null;
const listeners = new Set<(state: UpdateState) => void>();

function setState(next: UpdateState): void {
  state = next;
  for (const listener of listeners) listener(state);
}

export function getUpdateState(): UpdateState {
  return state;
}

/** Subscribes to state changes; returns the function that ends the subscription. */
export function onUpdateStateChange(listener: (state: UpdateState) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The download's percentage, to the nearest whole number; 0 while the length is unknown. */
export function downloadPercent(progress: number, total: number): number {
  return total > 0 ? Math.round((progress / total) * 100) : 0;
}

function messageOf(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message || fallback;
}

export async function checkForUpdates(manual: boolean): Promise<void> {
  if (!isDesktop()) return;
  setState({ status: 'checking', manual });
  try {
    const update = await invoke('updater.check', {});
    if (update) {
      held = update;
      setState({ status: 'available', version: update.version, body: update.body ?? '', currentVersion: update.currentVersion });
    } else if (manual) {
      setState({ status: 'up_to_date', currentVersion: await invoke('app.version', {}) });
    } else {
      setState({ status: 'idle' });
    }
  } catch (error) {
    console.error('Update check failed:', error);
    setState(manual ? { status: 'error', message: messageOf(error, 'Update check failed'), during: 'check' } : { status: 'idle' });
  }
}

export async function downloadAndInstall(): Promise<void> {
  if (!held) {
    setState({ status: 'idle' });
    return;
  }
  let progress = 0;
  const stop = listen<UpdateProgress>('updater-progress', (p) => {
    if (p.event === 'Started') {
      progress = 0;
      setState({ status: 'downloading', progress, total: p.data.contentLength ?? 0 });
    } else if (p.event === 'Progress' && state.status === 'downloading') {
      progress += p.data.chunkLength;
      setState({ ...state, progress });
    }
    // "Finished" ends the download; the state becomes ready once the archive is verified and installed,
    // so a restart never starts before the new version is in place.
  });
  try {
    if (state.status !== 'downloading') setState({ status: 'downloading', progress: 0, total: 0 });
    await invoke('updater.download_and_install', {});
    setState({ status: 'ready' });
  } catch (error) {
    console.error('Update download failed:', error);
    setState({ status: 'error', message: messageOf(error, 'Download failed'), during: 'install' });
  } finally {
    stop();
  }
}

export async function relaunchApp(): Promise<void> {
  try {
    await invoke('process.restart', {});
  } catch (error) {
    console.error('Relaunch failed:', error);
  }
}

/** On the desktop: one automatic check 10 seconds from now. Returns the function that cancels it. */
export function startUpdateChecker(): () => void {
  if (!isDesktop()) return () => {};
  const timer = setTimeout(() => void checkForUpdates(false), AUTOMATIC_CHECK_DELAY_MS);
  return () => clearTimeout(timer);
}
