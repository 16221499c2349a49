import { describe, expect, it } from 'vitest';
import { CLOSED_LIMIT, HISTORY_LIMIT, TABS_KEY, TabManager, deriveTitle, storedActiveAddress, type TabHost } from './tabs';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}

function setup(stored?: unknown) {
  const storage = memoryStorage(stored === undefined ? {} : { [TABS_KEY]: typeof stored === 'string' ? stored : JSON.stringify(stored) });
  const navigations: string[] = [];
  let hidden = 0;
  let ids = 0;
  const host: TabHost = {
    navigate: async (url) => void navigations.push(url),
    hideWindow: () => void (hidden += 1),
    storage,
    newId: () => `tab-${++ids}`,
    later: (_ms, fn) => fn(),
  };
  const tabs = new TabManager(host);
  const saved = () => JSON.parse(storage.items.get(TABS_KEY) ?? 'null');
  return { tabs, navigations, storage, saved, hidden: () => hidden };
}

/** Lets the settled navigations clear their flags (their promises resolve in a microtask). */
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('deriveTitle', () => {
  it.each([
    ['/org1/prj1/contracts/register', 'Contracts'],
    ['/org1/prj1/inspections/register', 'Register'],
    ['/org1/prj1/site-messages/create', 'Create'],
    ['/q4x9Zt0aPL2mW7nB3k/r8Yv5cQe1TgHs6Ju0', 'New Tab'],
    ['/org1/prj1/site-diary?date=2026-03-15', 'Site Diary'],
    ['/', 'New Tab'],
    ['/auth', 'Sign In'],
  ])('%s is "%s"', (url, title) => expect(deriveTitle(url)).toBe(title));
});

describe('TabManager', () => {
  it('restores the stored set and goes to its active tab, or starts with one tab for the current address', async () => {
    const back = Array.from({ length: 70 }, (_, i) => `/p${i}`);
    const restored = setup({ tabs: [{ id: 'a', url: '/dashboard', title: 'Dashboard' }, { id: 'b', url: '/mail', title: 'Mail', back }], activeTabId: 'b' });
    restored.tabs.init('/dashboard');
    expect(restored.tabs.activeTab?.id).toBe('b');
    expect(restored.tabs.tabs[0].back).toEqual([]);
    expect(restored.tabs.tabs[1].back).toHaveLength(HISTORY_LIMIT);
    expect(restored.navigations).toEqual(['/mail']);

    for (const stored of ['{not json', { tabs: [] }, { tabs: 'x' }, undefined]) {
      const fresh = setup(stored);
      fresh.tabs.init('/org1/documents');
      expect(fresh.tabs.tabs.map((t) => [t.url, t.title])).toEqual([['/org1/documents', 'Documents']]);
      expect(fresh.saved().activeTabId).toBe(fresh.tabs.activeTab?.id);
      expect(fresh.navigations).toEqual([]);
    }
  });

  it('creates one tab per call and stores the set after each change', () => {
    const { tabs, saved, navigations } = setup();
    tabs.init('/dashboard');
    tabs.createTab();
    expect(tabs.tabs).toHaveLength(2);
    expect(saved().tabs).toHaveLength(2);
    expect(tabs.activeTab?.url).toBe('/dashboard');
    tabs.createTab('/org1/meetings', 'Site meeting', false);
    expect(tabs.tabs.map((t) => t.title)).toEqual(['Dashboard', 'Dashboard', 'Site meeting']);
    expect(tabs.activeIndex).toBe(1);
    expect(navigations).toEqual(['/dashboard']);
  });

  it.each([
    { closing: 2, active: 2, expectActive: 'tab-2', left: ['tab-1', 'tab-2'] },
    { closing: 0, active: 0, expectActive: 'tab-2', left: ['tab-2', 'tab-3'] },
    { closing: 1, active: 0, expectActive: 'tab-1', left: ['tab-1', 'tab-3'] },
  ])('closing tab $closing of three with $active active activates $expectActive', ({ closing, active, expectActive, left }) => {
    const { tabs } = setup();
    tabs.init('/a');
    tabs.createTab('/b');
    tabs.createTab('/c');
    tabs.switchTabByIndex(active);
    tabs.closeTab(tabs.tabs[closing].id);
    expect(tabs.tabs.map((t) => t.id)).toEqual(left);
    expect(tabs.activeTab?.id).toBe(expectActive);
  });

  it('hides the window and keeps the tab when the only tab is closed; an unknown id does nothing', () => {
    const { tabs, hidden } = setup();
    tabs.init('/dashboard');
    tabs.closeTab('nope');
    expect(hidden()).toBe(0);
    tabs.closeTab(tabs.tabs[0].id);
    expect(hidden()).toBe(1);
    expect(tabs.tabs).toHaveLength(1);
    expect(tabs.canReopen).toBe(false);
  });

  it('reopens only the last ten closed tabs, newest first', () => {
    const { tabs } = setup();
    tabs.init('/keep');
    for (let i = 1; i <= 12; i++) tabs.createTab(`/closed-${i}`);
    for (let i = 1; i <= 12; i++) tabs.closeTab(tabs.tabs[1].id);
    const reopened: string[] = [];
    while (tabs.canReopen) reopened.push(tabs.reopenLastClosed()!.url);
    expect(reopened).toEqual(Array.from({ length: CLOSED_LIMIT }, (_, i) => `/closed-${12 - i}`));
    expect(tabs.reopenLastClosed()).toBeUndefined();
  });

  it('keeps 50 steps of history: after 60 navigations Back goes back 50 times', async () => {
    const { tabs, navigations } = setup();
    tabs.init('/page-0');
    for (let i = 1; i <= 60; i++) tabs.updateActiveTab(`/page-${i}`, '');
    let steps = 0;
    while (tabs.canGoBack) {
      tabs.goBack();
      steps += 1;
      await settle();
    }
    expect(steps).toBe(50);
    expect(tabs.activeTab?.url).toBe('/page-10');
    expect(tabs.activeTab?.forward).toHaveLength(50);
    tabs.goForward();
    expect(navigations.at(-1)).toBe('/page-11');
  });

  it('records navigations with the document title unless it is empty or the product name', async () => {
    const { tabs } = setup();
    tabs.init('/dashboard');
    tabs.updateActiveTab('/org1/contracts', 'Contracts | Vanoku');
    expect(tabs.activeTab?.title).toBe('Contracts | Vanoku');
    tabs.updateActiveTab('/org1/site-diary', 'Vanoku');
    expect(tabs.activeTab?.title).toBe('Site Diary');
    // During a back navigation only the title follows the document.
    tabs.goBack();
    tabs.updateActiveTab('/org1/contracts', 'Contracts (3)');
    expect(tabs.activeTab).toMatchObject({ url: '/org1/contracts', title: 'Contracts (3)', forward: ['/org1/site-diary'] });
    await settle();
    // A tab switch is not recorded as a navigation of the tab switched to.
    const second = tabs.createTab('/mail');
    await settle();
    tabs.switchTab(tabs.tabs[0].id);
    tabs.updateActiveTab('/mail', 'Mail');
    expect(tabs.activeTab?.back).toEqual(['/dashboard']);
    expect(second.back).toEqual([]);
  });

  it('cycles and reorders tabs', () => {
    const { tabs, saved } = setup();
    tabs.init('/a');
    tabs.createTab('/b');
    tabs.createTab('/c');
    tabs.cycleTab(1);
    expect(tabs.activeTab?.url).toBe('/a');
    tabs.cycleTab(-1);
    expect(tabs.activeTab?.url).toBe('/c');
    tabs.reorderTab(2, 0);
    expect(saved().tabs.map((t: { url: string }) => t.url)).toEqual(['/c', '/a', '/b']);
  });
});

describe('TabManager on the sign-in page', () => {
  it('restores the tabs without leaving the sign-in page for the stored address', () => {
    const { tabs, navigations } = setup({ tabs: [{ id: 'a', url: '/org1/mail', title: 'Mail' }], activeTabId: 'a' });
    tabs.init('/auth?returnTo=%2Forg1%2Fmail');
    expect(tabs.activeTab?.url).toBe('/org1/mail');
    expect(navigations).toEqual([]);
  });
});

describe('TabManager never keeps the sign-in page', () => {
  it('starts on the sign-in page with a tab for the dashboard, and passes through sign-in without recording it', () => {
    const { tabs, saved } = setup();
    tabs.init('/auth');
    expect(saved().tabs.map((t: { url: string }) => t.url)).toEqual(['/dashboard']);
    tabs.updateActiveTab('/org1/mail', 'Mail');
    tabs.updateActiveTab('/auth?returnTo=%2Forg1%2Fmail', 'Log in - Vanoku');
    expect(tabs.activeTab).toMatchObject({ url: '/org1/mail', back: ['/dashboard'] });
    expect(JSON.stringify(saved())).not.toContain('/auth');
  });

  it('drops sign-in addresses a stored set holds from an earlier version', () => {
    const { tabs, navigations, saved } = setup({
      tabs: [{ id: 'a', url: '/auth', title: 'Sign In', back: ['/dashboard', '/auth?x=1'], forward: ['/auth'] }],
      activeTabId: 'a',
    });
    tabs.init('/dashboard');
    expect(tabs.activeTab).toMatchObject({ url: '/dashboard', title: 'Dashboard', back: ['/dashboard'], forward: [] });
    expect(navigations).toEqual([]);
    expect(JSON.stringify(saved())).not.toContain('/auth');
  });

  it.each([
    ['a stored set', { tabs: [{ id: 'a', url: '/x' }, { id: 'b', url: '/org1/mail' }], activeTabId: 'b' }, '/org1/mail'],
    ['a stored sign-in tab', { tabs: [{ id: 'a', url: '/auth?returnTo=%2F' }], activeTabId: 'a' }, '/dashboard'],
    ['no stored set', undefined, null],
  ])('the stored active address with %s', (_, stored, address) => {
    const { storage } = setup(stored);
    expect(storedActiveAddress(storage)).toBe(address);
  });
});

describe('TabManager after a page opened on purpose', () => {
  it('moves the active tab to the opened address instead of going back to the stored one', () => {
    const { tabs, navigations, saved } = setup({ tabs: [{ id: 'a', url: '/dashboard', title: 'Dashboard' }], activeTabId: 'a' });
    tabs.init('/123/456/documents/register', true);
    expect(navigations).toEqual([]);
    expect(tabs.activeTab?.url).toBe('/123/456/documents/register');
    expect(tabs.activeTab?.back).toEqual(['/dashboard']);
    expect(saved().tabs[0].url).toBe('/123/456/documents/register');
  });
});
