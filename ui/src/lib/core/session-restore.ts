import { hideSplash } from './splash';
import { isNativePlatform, loadFullPage } from './platform';
import type { RootLayoutData } from './layout-data';

const SIGN_IN_PATHS = ['/auth', '/login', '/register'];

export function isSignInPath(path: string): boolean {
  return SIGN_IN_PATHS.some((prefix) => path.startsWith(prefix));
}

/**
 * The start-up sign-in check of a native window, once per window session: a signed-in user on a sign-in
 * page goes on to `signedInAddress` (the restored tab's address on the desktop) or the dashboard; a window
 * without a user goes to the sign-in page.
 */
export function checkSessionAtStart(data: RootLayoutData, path: string, signedInAddress?: string | null): void {
  if (!isNativePlatform() || sessionStorage.getItem('sessionRestoreAttempted') === 'true') return;
  if (data.user) {
    if (isSignInPath(path)) loadFullPage(signedInAddress && !isSignInPath(signedInAddress) ? signedInAddress : '/dashboard');
    return;
  }
  sessionStorage.setItem('sessionRestoreAttempted', 'true');
  hideSplash();
  if (!isSignInPath(path)) loadFullPage('/auth');
}
