/**
 * Start of the desktop frame (title bar, tabs, shortcuts, close-to-hide, the update checker), called once
 * when the root layout mounts on the desktop. The frame is built with its own feature and starts here;
 * until then the window runs without it. Returns the function that stops it.
 */
export function startDesktopFrame(): () => void {
  return () => {};
}
