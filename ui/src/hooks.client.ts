import type { HandleClientError } from '@sveltejs/kit';
import { getPlatform, inBrowser, isNativePlatform, navigate } from '$lib/core/platform';
import { interceptRouteData } from '$lib/core/route-data';
import { handleInAppLinks } from '$lib/core/links';
import { reportRouterError } from '$lib/core/errors';

if (inBrowser()) {
  console.log('[hooks.client] PLATFORM DIAGNOSTICS:', {
    hasDesktopBridge: Boolean(window.__VANOKU__),
    hasMobileBridge: Boolean(window.__VANOKU_MOBILE__),
    isNativePlatform: isNativePlatform(),
    platform: getPlatform(),
  });
  if (isNativePlatform()) {
    interceptRouteData(window);
    handleInAppLinks(document, (href) => navigate(href));
  }
}

export const handleError: HandleClientError = ({ error, event, status, message }) =>
  reportRouterError({
    error,
    status,
    message,
    path: event.url.pathname,
    routeId: event.route.id,
    native: isNativePlatform(),
  });
