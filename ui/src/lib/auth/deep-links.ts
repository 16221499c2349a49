// vanoku:// addresses handed to the window by the host: a finished browser sign-in, or a page to open.
import { isDesktop, loadFullPage } from '$lib/core/platform';
import { listen } from '$lib/desktop/bridge';
import { completeBrowserSignIn } from './browser-sign-in';
import { deepLinkTarget } from './deep-link-target';
import { cleanReturnTo } from './return-to';

/** The host's event for addresses the system asked the program to open (a list of addresses). */
export const OPEN_URLS_EVENT = 'deep-link://new-url';
/** A second launch's vanoku:// argument (one address). */
export const SECOND_LAUNCH_EVENT = 'deep-link-received';

export async function handleDeepLink(address: string): Promise<void> {
  console.info('Received desktop deep link:', address);
  try {
    const target = deepLinkTarget(address);
    if (target.kind === 'sign-in') {
      await completeBrowserSignIn(target.address);
    } else if (target.kind === 'page') {
      console.info('Navigating to deep link path:', target.path);
      loadFullPage(cleanReturnTo(target.path));
    } else {
      console.warn('Unhandled desktop deep link pattern:', address);
    }
  } catch (e) {
    console.error('Error handling desktop deep link:', e);
  }
}

/** Subscribes to both deliveries; addresses that arrived earlier are not asked for. */
export function startDeepLinkListeners(): () => void {
  if (!isDesktop()) return () => {};
  const stops: (() => void)[] = [];
  try {
    stops.push(
      listen<string[] | string>(OPEN_URLS_EVENT, (payload) => {
        for (const address of Array.isArray(payload) ? payload : [payload]) if (typeof address === 'string') void handleDeepLink(address);
      }),
    );
    stops.push(
      listen<string>(SECOND_LAUNCH_EVENT, (payload) => {
        if (typeof payload === 'string') void handleDeepLink(payload);
      }),
    );
    console.info('Desktop deep link listeners initialized');
  } catch (e) {
    console.error('Failed to initialize desktop deep links:', e);
  }
  return () => stops.forEach((stop) => stop());
}
