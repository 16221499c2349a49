import { loadRootLayout } from '$lib/core/layout-data';
import type { LayoutLoad } from './$types';

// A single-page app: every page renders in the browser and loads its own data from the service.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'never';

export const load: LayoutLoad = (event) => loadRootLayout(event);
