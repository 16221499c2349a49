/**
 * Deep-link listeners ("deep-link-received" and the host's new-address event), started when the root
 * layout mounts; the handling lives with sign-in (a vanoku:// address mostly finishes a browser sign-in).
 */
export { startDeepLinkListeners } from '$lib/auth/deep-links';
