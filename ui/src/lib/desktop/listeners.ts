/** The document listeners of the desktop frame: links into background tabs, the context menu and the shortcuts. */
import type { FrameController } from './controller';
import { shortcutFor } from './shortcuts';

interface LinkPress {
  button: number;
  ctrlKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
}

/**
 * The tab to open for a Ctrl/Meta click or a middle click on a link to the page's own origin: its path and
 * query, titled with the link's text. Null for anything else (other origins, plain clicks).
 */
export function backgroundTabFor(event: LinkPress, pageHref: string): { url: string; title: string } | null {
  const withModifier = event.button === 0 && (event.ctrlKey || event.metaKey);
  if (!withModifier && event.button !== 1) return null;
  const start = event.target as Element | null;
  const link = typeof start?.closest === 'function' ? (start.closest('a[href]') as HTMLAnchorElement | null) : null;
  if (!link) return null;
  let url: URL, page: URL;
  try {
    page = new URL(pageHref);
    url = new URL(link.getAttribute('href') ?? '', page);
  } catch {
    return null;
  }
  // Compared by scheme and host: the private scheme's origin does not serialise as one.
  if (url.protocol !== page.protocol || url.host !== page.host) return null;
  return { url: url.pathname + url.search, title: (link.textContent ?? '').trim() };
}

/** True where the page's own context menu stays: Shift held, or inside a text input, text area or editable element. */
export function keepsContextMenu(event: { shiftKey: boolean; target: EventTarget | null }): boolean {
  if (event.shiftKey) return true;
  const el = event.target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  return Boolean(el.closest('input, textarea, [contenteditable=""], [contenteditable="true"]') || el.isContentEditable);
}

export function installFrameListeners(doc: Document, win: Window, controller: FrameController): () => void {
  // Ctrl/Meta clicks arrive as "click", middle clicks as "auxclick": each is handled by one listener only.
  const onLink = (event: MouseEvent) => {
    if ((event.type === 'click') !== (event.button === 0)) return;
    const tab = backgroundTabFor(event, win.location.href);
    if (!tab) return;
    event.preventDefault();
    event.stopPropagation();
    controller.tabs.createTab(tab.url, tab.title || undefined, false);
  };
  // A middle press would start the autoscroll of some engines.
  const onMiddlePress = (event: MouseEvent) => {
    if (event.button === 1 && backgroundTabFor(event, win.location.href)) event.preventDefault();
  };
  const onContextMenu = (event: MouseEvent) => {
    if (!keepsContextMenu(event)) event.preventDefault();
  };
  const onKey = (event: KeyboardEvent) => {
    const action = shortcutFor(event);
    if (!action) return;
    event.preventDefault();
    controller.run(action);
  };
  doc.addEventListener('click', onLink, true);
  doc.addEventListener('auxclick', onLink, true);
  doc.addEventListener('mousedown', onMiddlePress, true);
  doc.addEventListener('contextmenu', onContextMenu, true);
  win.addEventListener('keydown', onKey);
  return () => {
    doc.removeEventListener('click', onLink, true);
    doc.removeEventListener('auxclick', onLink, true);
    doc.removeEventListener('mousedown', onMiddlePress, true);
    doc.removeEventListener('contextmenu', onContextMenu, true);
    win.removeEventListener('keydown', onKey);
  };
}
