import { describe, expect, it, vi } from 'vitest';
import { handleInAppLinks, inAppLinkTarget } from './links';

/** A minimal element tree: an optional link with attributes, and a child inside it that is clicked. */
function linkTree(attrs: Record<string, string> | null, reloadAncestor = false) {
  const link = attrs && {
    getAttribute: (name: string) => attrs[name] ?? null,
    hasAttribute: (name: string) => name in attrs,
    closest: (sel: string) =>
      sel === '[data-sveltekit-reload]' ? ('data-sveltekit-reload' in attrs ? link : reloadAncestor ? ancestor : null) : link,
  };
  const ancestor = { getAttribute: () => '' };
  return { closest: (sel: string) => (sel === 'a[href]' ? link : link?.closest(sel) ?? null) };
}

const click = (over: Partial<Parameters<typeof inAppLinkTarget>[0]> = {}, attrs: Record<string, string> | null = { href: '/settings' }) => ({
  button: 0,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  defaultPrevented: false,
  target: linkTree(attrs) as unknown as EventTarget,
  ...over,
});

describe('in-app link clicks', () => {
  it.each([
    ['a plain in-app link', click(), '/settings'],
    ['a link with target _self', click({}, { href: '/a/b?c=1', target: '_self' }), '/a/b?c=1'],
    ['a reload attribute set to off', click({}, { href: '/x', 'data-sveltekit-reload': 'off' }), '/x'],
    ['the middle button', click({ button: 1 }), null],
    ['Meta held', click({ metaKey: true }), null],
    ['Ctrl held', click({ ctrlKey: true }), null],
    ['Shift held', click({ shiftKey: true }), null],
    ['Alt held', click({ altKey: true }), null],
    ['an already handled click', click({ defaultPrevented: true }), null],
    ['a click outside any link', click({}, null), null],
    ['a mailto: link', click({}, { href: 'mailto:site@example.test' }), null],
    ['a tel: link', click({}, { href: 'tel:0400000000' }), null],
    ['an absolute web address', click({}, { href: 'https://example.test/x', target: '_blank' }), null],
    ['an http address without target', click({}, { href: 'http://example.test' }), null],
    ['a link with target _blank', click({}, { href: '/settings', target: '_blank' }), null],
    ['a download link', click({}, { href: '/api/files/x.pdf', download: '' }), null],
    ['a full-reload link', click({}, { href: '/auth', 'data-sveltekit-reload': '' }), null],
  ])('%s', (_, event, expected) => {
    expect(inAppLinkTarget(event)).toBe(expected);
  });

  it('honours a full-reload request on an enclosing element', () => {
    expect(inAppLinkTarget(click({ target: linkTree({ href: '/x' }, true) as unknown as EventTarget }))).toBeNull();
  });

  it('prevents the default and navigates, in the capture phase', () => {
    const listeners: [string, (e: unknown) => void, boolean][] = [];
    const doc = {
      addEventListener: (type: string, fn: (e: unknown) => void, capture: boolean) => listeners.push([type, fn, capture]),
      removeEventListener: vi.fn(),
    };
    const go = vi.fn();
    const stop = handleInAppLinks(doc as never, go);
    expect(listeners.map(([type, , capture]) => [type, capture])).toEqual([['click', true]]);

    const event = { ...click(), preventDefault: vi.fn() };
    listeners[0][1](event);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(go).toHaveBeenCalledWith('/settings');

    const external = { ...click({}, { href: 'https://example.test' }), preventDefault: vi.fn() };
    listeners[0][1](external);
    expect(external.preventDefault).not.toHaveBeenCalled();
    expect(go).toHaveBeenCalledTimes(1);

    stop();
    expect(doc.removeEventListener).toHaveBeenCalledWith('click', listeners[0][1], true);
  });
});
