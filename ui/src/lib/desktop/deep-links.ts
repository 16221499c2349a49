/**
 * Deep-link listeners ("deep-link-received" and the host's new-address event), started when the root
 * layout mounts. They are built with the deep-link and sign-in hand-off feature and start here; until
 * then no deep links are handled. Returns the function that stops them.
 */
export function startDeepLinkListeners(): () => void {
  return () => {};
}
