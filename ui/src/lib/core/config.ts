import { env } from '$env/dynamic/public';

/** Build settings handed to the UI as public environment values (see /_app/env.js). */

const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:8787';

function trimSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

/** Absolute origin of the service (scheme and host, no trailing slash). */
export const serviceOrigin: string = trimSlashes(env.PUBLIC_VANOKU_SERVICE_ORIGIN || DEFAULT_SERVICE_ORIGIN);

/** Public web address for links printed into PDFs, shared links and QR codes. */
export const publicWebUrl: string = trimSlashes(env.PUBLIC_VANOKU_WEB_URL || serviceOrigin);

/** Captcha site key of public forms; empty when no captcha is configured. */
export const turnstileSiteKey: string = env.PUBLIC_TURNSTILE_SITE_KEY ?? '';
