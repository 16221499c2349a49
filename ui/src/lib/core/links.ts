/**
 * In-app link handling on native platforms: a click on a link to a page of the app navigates in place
 * instead of loading a document. Everything else keeps the browser's (or the host's) default behaviour.
 */

interface LinkClick {
  button: number;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

const EXTERNAL = /^(mailto:|tel:|http)/;

function reloadRequested(link: Element): boolean {
  const value = link.closest('[data-sveltekit-reload]')?.getAttribute('data-sveltekit-reload');
  return value != null && value !== 'off';
}

/** The address to navigate to in-app, or null when the click is left alone. */
export function inAppLinkTarget(event: LinkClick): string | null {
  if (event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return null;
  if (event.defaultPrevented) return null;
  const start = event.target as Element | null;
  const link = typeof start?.closest === 'function' ? start.closest('a[href]') : null;
  if (!link) return null;
  const href = link.getAttribute('href') ?? '';
  if (EXTERNAL.test(href)) return null;
  const target = link.getAttribute('target');
  if (target && target !== '_self') return null;
  if (link.hasAttribute('download') || reloadRequested(link)) return null;
  return href;
}

/** Listens for link clicks in the capture phase; returns the function that stops listening. */
export function handleInAppLinks(doc: Document, go: (href: string) => unknown): () => void {
  const onClick = (event: MouseEvent) => {
    const href = inAppLinkTarget(event);
    if (href == null) return;
    event.preventDefault();
    void go(href);
  };
  doc.addEventListener('click', onClick, true);
  return () => doc.removeEventListener('click', onClick, true);
}
