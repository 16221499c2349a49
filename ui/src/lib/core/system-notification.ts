import { invoke } from '$lib/desktop/bridge';
import { isDesktop } from './platform';

let permitted: Promise<boolean> | undefined;

/** Asks the host once per page whether notifications may be shown, requesting permission if needed. */
function notificationsPermitted(): Promise<boolean> {
  permitted ??= (async () => {
    try {
      if ((await invoke('notification.permission_state', {})) === 'granted') return true;
      return (await invoke('notification.request_permission', {})) === 'granted';
    } catch {
      return false;
    }
  })();
  return permitted;
}

/**
 * A system notification, shown only on the desktop and only while the window has no keyboard focus
 * (a user looking at the window already sees the in-page toast). Failures are ignored.
 */
export async function notifySystem(title: string, body?: string): Promise<void> {
  if (!isDesktop() || document.hasFocus()) return;
  if (!(await notificationsPermitted())) return;
  try {
    await invoke('notification.send', { title, body });
  } catch {
    /* a notification that cannot be shown is not worth interrupting the user for */
  }
}
