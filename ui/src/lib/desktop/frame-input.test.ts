import { describe, expect, it } from 'vitest';
import { backgroundTabFor, keepsContextMenu } from './listeners';
import { shortcutFor, type KeyPress } from './shortcuts';
import { downloadPercent } from './updates';
import { zoomIn, zoomOut } from './zoom';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('shortcuts', () => {
  it.each([
    [press('t', { ctrlKey: true }), { type: 'newTab' }],
    [press('t', { metaKey: true }), { type: 'newTab' }],
    [press('T', { ctrlKey: true, shiftKey: true }), { type: 'reopenTab' }],
    [press('w', { metaKey: true }), { type: 'closeTab' }],
    [press('W', { ctrlKey: true }), { type: 'closeTab' }],
    [press('n', { ctrlKey: true }), { type: 'newWindow' }],
    [press('q', { metaKey: true }), { type: 'quit' }],
    [press('r', { ctrlKey: true }), { type: 'reload' }],
    [press(',', { ctrlKey: true }), { type: 'settings' }],
    [press('Tab', { ctrlKey: true }), { type: 'nextTab' }],
    [press('Tab', { ctrlKey: true, shiftKey: true }), { type: 'previousTab' }],
    [press('Tab', { ctrlKey: true, altKey: true }), null],
    [press('=', { ctrlKey: true }), { type: 'zoomIn' }],
    [press('+', { ctrlKey: true, shiftKey: true }), { type: 'zoomIn' }],
    [press('-', { metaKey: true }), { type: 'zoomOut' }],
    [press('0', { ctrlKey: true }), { type: 'resetZoom' }],
    [press('1', { ctrlKey: true }), { type: 'tab', index: 0 }],
    [press('8', { metaKey: true }), { type: 'tab', index: 7 }],
    [press('9', { ctrlKey: true }), { type: 'lastTab' }],
    [press('ArrowLeft', { altKey: true }), { type: 'back' }],
    [press('ArrowRight', { altKey: true }), { type: 'forward' }],
    [press('ArrowLeft', { altKey: true, ctrlKey: true }), null],
    [press('F11'), { type: 'fullscreen' }],
    [press('F11', { shiftKey: true }), null],
    [press('t'), null],
    [press('k', { ctrlKey: true }), null],
  ])('%o → %o', (key, action) => expect(shortcutFor(key)).toEqual(action));
});

describe('zoom', () => {
  it('steps by tenths between 0.5 and 2.0 without drift', () => {
    let factor = 1.0;
    for (let i = 0; i < 3; i++) factor = zoomIn(factor)!;
    expect(factor).toBe(1.3);
    expect(zoomIn(2.0)).toBeNull();
    expect(zoomOut(0.5)).toBeNull();
    expect(zoomOut(0.6)).toBe(0.5);
    let down = 2.0;
    while (zoomOut(down) !== null) down = zoomOut(down)!;
    expect(down).toBe(0.5);
  });
});

describe('download percentage', () => {
  it.each([
    [0, 0, 0],
    [5000, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [300, 300, 100],
  ])('%i of %i bytes is %i %%', (progress, total, percent) => expect(downloadPercent(progress, total)).toBe(percent));
});

describe('links and the context menu', () => {
  const page = 'app://localhost/org1/dashboard';
  // A minimal element with closest(), as the listeners read it.
  const link = (href: string, text = 'Claim 12') => {
    const a = { getAttribute: (n: string) => (n === 'href' ? href : null), textContent: ` ${text} ` };
    return { closest: (sel: string) => (sel === 'a[href]' ? a : null) } as unknown as EventTarget;
  };
  it.each([
    [{ button: 0, ctrlKey: true, metaKey: false, target: link('/org1/claims?tab=open') }, { url: '/org1/claims?tab=open', title: 'Claim 12' }],
    [{ button: 0, ctrlKey: false, metaKey: true, target: link('app://localhost/mail') }, { url: '/mail', title: 'Claim 12' }],
    [{ button: 1, ctrlKey: false, metaKey: false, target: link('/mail') }, { url: '/mail', title: 'Claim 12' }],
    [{ button: 0, ctrlKey: true, metaKey: false, target: link('https://example.com/x') }, null],
    [{ button: 1, ctrlKey: false, metaKey: false, target: link('http://localhost/mail') }, null],
    [{ button: 0, ctrlKey: false, metaKey: false, target: link('/mail') }, null],
  ])('%o opens %o', (event, tab) => expect(backgroundTabFor(event, page)).toEqual(tab));

  it('keeps the page context menu only with Shift or in editable places', () => {
    const inside = (selector: string | null) =>
      ({ closest: (s: string) => (selector && s.includes(selector) ? {} : null), isContentEditable: false }) as unknown as EventTarget;
    expect(keepsContextMenu({ shiftKey: true, target: inside(null) })).toBe(true);
    expect(keepsContextMenu({ shiftKey: false, target: inside('textarea') })).toBe(true);
    expect(keepsContextMenu({ shiftKey: false, target: inside(null) })).toBe(false);
  });
});
