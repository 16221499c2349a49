import type { Reroute } from '@sveltejs/kit';

// The desktop window opens the app by its file name (`/index.html`); the router reads that as the start
// address, never as a path of its own (it would be taken for an organisation's identifier).
export const reroute: Reroute = ({ url }) => (url.pathname === '/index.html' ? '/' : undefined);
