/**
 * Start of the desktop frame, called once when the root layout mounts on the desktop: the tab manager, the
 * title bar and the update dialog, the link, context-menu and keyboard listeners, and the background update
 * check. Returns the function that removes all of it.
 */
import { mount, unmount } from 'svelte';
import { navigate, takeOpenedAddress } from '$lib/core/platform';
import { newId } from '$lib/shared/id';
import { currentAddress } from './address';
import { invoke } from './bridge';
import { createFrameController } from './controller';
import { installFrameListeners } from './listeners';
import { storedActiveAddress, TabManager } from './tabs';
import TitleBar from './TitleBar.svelte';
import UpdateDialog from './UpdateDialog.svelte';
import { startUpdateChecker } from './updates';

/** Set on the root element while the frame is shown; the page below the 36-pixel title bar uses it. */
const FRAME_CLASS = 'vanoku-desktop-frame';

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The address of the window's active tab as stored (never the sign-in page), or null. */
export function activeTabAddress(): string | null {
  return storedActiveAddress(localStorageOrNull());
}

/** Session-storage mark of a window whose first document has started: the tab restore is behind it. */
const STARTED_KEY = 'vanoku-window-started';

/**
 * Whether an earlier document of this window has started. Only the first document of a window restores its
 * stored tab; a later one was loaded on purpose (a link followed before the page was ready, say), and going
 * back to the stored tab would undo the user's own step.
 */
function startedBefore(): boolean {
  try {
    const started = sessionStorage.getItem(STARTED_KEY) === 'true';
    sessionStorage.setItem(STARTED_KEY, 'true');
    return started;
  } catch {
    return false;
  }
}

export function startDesktopFrame(): () => void {
  const tabs = new TabManager({
    navigate: (url) => navigate(url),
    hideWindow: () => void invoke('window.hide', {}).catch(() => {}),
    storage: localStorageOrNull(),
    newId,
    later: (ms, fn) => void setTimeout(fn, ms),
  });
  const opened = takeOpenedAddress();
  tabs.init(currentAddress(), startedBefore() || opened);
  const controller = createFrameController(tabs);

  document.documentElement.classList.add(FRAME_CLASS);
  const titleBar = mount(TitleBar, { target: document.body, anchor: document.body.firstChild ?? undefined, props: { controller } });
  const dialog = mount(UpdateDialog, { target: document.body });
  const stops = [installFrameListeners(document, window, controller), startUpdateChecker()];

  return () => {
    stops.forEach((stop) => stop());
    void unmount(titleBar);
    void unmount(dialog);
    document.documentElement.classList.remove(FRAME_CLASS);
  };
}
