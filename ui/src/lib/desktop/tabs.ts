/**
 * The tab manager of a desktop window: an ordered set of tabs, each an independent in-app history, stored
 * under `vanoku-desktop-tabs` after every change (all windows share the record). Pure logic: navigation,
 * hiding the window, storage and timers come from the host object, so the rules run the same in tests.
 */

export interface Tab {
  id: string;
  /** Path plus query. */
  url: string;
  title: string;
  /** Earlier addresses, oldest first. */
  back: string[];
  /** Addresses to go forward to; the next one is last. */
  forward: string[];
}

export interface ClosedTab {
  url: string;
  title: string;
}

export interface TabHost {
  navigate(url: string): Promise<unknown>;
  hideWindow(): void;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  newId(): string;
  /** Runs a function after a delay (a history navigation counts as in progress until 100 ms after it ends). */
  later(ms: number, fn: () => void): void;
}

export const TABS_KEY = 'vanoku-desktop-tabs';
export const HISTORY_LIMIT = 50;
export const CLOSED_LIMIT = 10;
export const DEFAULT_TAB_URL = '/dashboard';
const PRODUCT_TITLE = 'Vanoku';

const TITLES: Record<string, string> = {
  dashboard: 'Dashboard',
  settings: 'Settings',
  profile: 'Profile',
  documents: 'Documents',
  contracts: 'Contracts',
  mail: 'Mail',
  procurement: 'Procurement',
  directory: 'Directory',
  meetings: 'Meetings',
  tasks: 'Tasks',
  reports: 'Reports',
  tools: 'Tools',
  auth: 'Sign In',
  onboarding: 'Onboarding',
  budget: 'Budget',
  workflows: 'Workflows',
  create: 'Create',
  quality: 'Quality & Safety',
};

/** The tab title of an address: a known section, else the last short part in title case, else "New Tab". */
export function deriveTitle(url: string): string {
  const path = url.split(/[?#]/, 1)[0];
  const parts = path.split('/').filter(Boolean).reverse();
  const known = parts.find((part) => Object.hasOwn(TITLES, part));
  if (known) return TITLES[known];
  const short = parts.find((part) => part.length < 15);
  if (!short) return 'New Tab';
  return short
    .replace(/-/g, ' ')
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

const isSignInAddress = (url: string): boolean => url === '/auth' || /^\/auth[/?#]/.test(url);

/**
 * A tab never keeps the sign-in page as a place to return to: once signed in, going back there would
 * only show the form again (or, restored at start, hide the page the user was on).
 */
const placeToKeep = (url: string): string => (isSignInAddress(url) ? DEFAULT_TAB_URL : url);
const placesToKeep = (urls: string[]): string[] => urls.filter((url) => !isSignInAddress(url));

function keepLast(list: string[]): string[] {
  return list.length > HISTORY_LIMIT ? list.slice(list.length - HISTORY_LIMIT) : list;
}

const usefulTitle = (title: string): boolean => title !== '' && title !== PRODUCT_TITLE;

function strings(value: unknown): string[] {
  return Array.isArray(value) ? keepLast(value.filter((v): v is string => typeof v === 'string')) : [];
}

/** The stored tab set, or null when there is none or it cannot be read. */
function readStored(storage: TabHost['storage']): { tabs: Tab[]; activeTabId: unknown } | null {
  try {
    const raw = storage?.getItem(TABS_KEY);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as { tabs?: unknown; activeTabId?: unknown };
    if (!Array.isArray(parsed?.tabs)) return null;
    const tabs = parsed.tabs
      .filter((t): t is Record<string, unknown> => typeof t === 'object' && t !== null)
      .filter((t) => typeof t.id === 'string' && typeof t.url === 'string' && t.url.startsWith('/'))
      .map((t) => ({
        id: t.id as string,
        url: placeToKeep(t.url as string),
        title: isSignInAddress(t.url as string) ? deriveTitle(DEFAULT_TAB_URL) : typeof t.title === 'string' ? t.title : deriveTitle(t.url as string),
        back: placesToKeep(strings(t.back)),
        forward: placesToKeep(strings(t.forward)),
      }));
    return tabs.length ? { tabs, activeTabId: parsed.activeTabId } : null;
  } catch {
    return null;
  }
}

/** The stored active tab's address (never the sign-in page), or null without a stored set. */
export function storedActiveAddress(storage: TabHost['storage']): string | null {
  const stored = readStored(storage);
  if (!stored) return null;
  return (stored.tabs.find((t) => t.id === stored.activeTabId) ?? stored.tabs[0]).url;
}

export class TabManager {
  #host: TabHost;
  #tabs: Tab[] = [];
  #activeId = '';
  #closed: ClosedTab[] = [];
  /** The next completed navigation is a tab switch or the restore: it is not recorded. */
  #switching = false;
  /** A back or forward navigation is in progress (until 100 ms after it completes). */
  #historyNavigations = 0;
  #listeners = new Set<() => void>();

  constructor(host: TabHost) {
    this.#host = host;
  }

  get tabs(): readonly Tab[] {
    return this.#tabs;
  }
  get activeTab(): Tab | undefined {
    return this.#tabs.find((t) => t.id === this.#activeId);
  }
  get activeIndex(): number {
    return this.#tabs.findIndex((t) => t.id === this.#activeId);
  }
  get canGoBack(): boolean {
    return (this.activeTab?.back.length ?? 0) > 0;
  }
  get canGoForward(): boolean {
    return (this.activeTab?.forward.length ?? 0) > 0;
  }
  get canReopen(): boolean {
    return this.#closed.length > 0;
  }
  get recentlyClosed(): readonly ClosedTab[] {
    return this.#closed;
  }

  /** Calls the listener after every change; returns the function that stops it. */
  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /**
   * `opened`: the current address was loaded on purpose (a deep link, the return after sign-in, another
   * organisation), so the active tab moves there as an in-app navigation would, instead of going back.
   */
  init(currentUrl: string, opened = false): void {
    const stored = readStored(this.#host.storage);
    if (!stored) {
      const tab = this.#newTab(placeToKeep(currentUrl));
      this.#tabs = [tab];
      this.#activeId = tab.id;
      this.#changed();
      return;
    }
    this.#tabs = stored.tabs;
    const active = stored.tabs.find((t) => t.id === stored.activeTabId) ?? stored.tabs[0];
    this.#activeId = active.id;
    // Stored again as read: without the sign-in addresses an earlier version may have kept.
    this.#changed();
    if (active.url === currentUrl) return;
    if (opened) this.updateActiveTab(currentUrl, '');
    // On the sign-in page the session is gone: going to the tab's address would only come back here.
    else if (!isSignInAddress(currentUrl)) this.#go(active.url, 'switch');
  }

  createTab(url: string = DEFAULT_TAB_URL, title?: string, activate = true): Tab {
    const tab = this.#newTab(url, title);
    this.#tabs = [...this.#tabs, tab];
    if (activate) {
      this.#activeId = tab.id;
      this.#go(url, 'switch');
    }
    this.#changed();
    return tab;
  }

  closeTab(id: string): void {
    const index = this.#tabs.findIndex((t) => t.id === id);
    if (index < 0) return;
    if (this.#tabs.length === 1) {
      this.#host.hideWindow();
      return;
    }
    const [tab] = this.#tabs.splice(index, 1);
    this.#tabs = [...this.#tabs];
    this.#closed = [...this.#closed, { url: tab.url, title: tab.title }].slice(-CLOSED_LIMIT);
    if (tab.id === this.#activeId) {
      const next = this.#tabs[Math.min(index, this.#tabs.length - 1)];
      this.#activeId = next.id;
      this.#go(next.url, 'switch');
    }
    this.#changed();
  }

  reopenLastClosed(): Tab | undefined {
    const last = this.#closed.at(-1);
    if (!last) return undefined;
    this.#closed = this.#closed.slice(0, -1);
    return this.createTab(last.url, last.title);
  }

  switchTab(id: string): void {
    const tab = this.#tabs.find((t) => t.id === id);
    if (!tab || tab.id === this.#activeId) return;
    this.#activeId = tab.id;
    this.#go(tab.url, 'switch');
    this.#changed();
  }

  switchTabByIndex(index: number): void {
    const tab = this.#tabs[index];
    if (tab) this.switchTab(tab.id);
  }

  cycleTab(step: 1 | -1): void {
    const n = this.#tabs.length;
    if (n === 0) return;
    this.switchTabByIndex((((this.activeIndex + step) % n) + n) % n);
  }

  reorderTab(from: number, to: number): void {
    if (from === to || !this.#tabs[from] || to < 0 || to >= this.#tabs.length) return;
    const tabs = [...this.#tabs];
    const [moved] = tabs.splice(from, 1);
    tabs.splice(to, 0, moved);
    this.#tabs = tabs;
    this.#changed();
  }

  goBack(): void {
    this.#step('back', 'forward');
  }

  goForward(): void {
    this.#step('forward', 'back');
  }

  /** Records a completed in-app navigation of the active tab (the document's title, if useful, names it). */
  updateActiveTab(url: string, documentTitle: string): void {
    const tab = this.activeTab;
    if (!tab) return;
    if (this.#switching) {
      this.#switching = false;
      return;
    }
    if (this.#historyNavigations > 0) {
      if (usefulTitle(documentTitle)) this.#replace(tab, { title: documentTitle });
      return;
    }
    // The sign-in page is passed through, not kept: the tab stays where the user is going back to.
    if (url === tab.url || isSignInAddress(url)) return;
    this.#replace(tab, {
      back: keepLast([...tab.back, tab.url]),
      forward: [],
      url,
      title: usefulTitle(documentTitle) ? documentTitle : deriveTitle(url),
    });
  }

  #step(from: 'back' | 'forward', to: 'back' | 'forward'): void {
    const tab = this.activeTab;
    const target = tab?.[from].at(-1);
    if (!tab || target === undefined) return;
    this.#replace(tab, {
      [from]: tab[from].slice(0, -1),
      [to]: keepLast([...tab[to], tab.url]),
      url: target,
    } as Partial<Tab>);
    this.#go(target, 'history');
  }

  #newTab(url: string, title?: string): Tab {
    return { id: this.#host.newId(), url, title: title || deriveTitle(url), back: [], forward: [] };
  }

  #replace(tab: Tab, changes: Partial<Tab>): void {
    this.#tabs = this.#tabs.map((t) => (t.id === tab.id ? { ...t, ...changes } : t));
    this.#changed();
  }

  #go(url: string, kind: 'switch' | 'history'): void {
    if (kind === 'switch') this.#switching = true;
    else this.#historyNavigations += 1;
    const settle = () => {
      if (kind === 'history') this.#host.later(100, () => (this.#historyNavigations -= 1));
      // A switch to the address already shown completes no navigation: nothing is left to skip.
      else this.#host.later(100, () => (this.#switching = false));
    };
    this.#host.navigate(url).then(settle, settle);
  }

  #changed(): void {
    try {
      this.#host.storage?.setItem(TABS_KEY, JSON.stringify({ tabs: this.#tabs, activeTabId: this.#activeId }));
    } catch {
      // Storage errors are ignored: the tabs still work for this window.
    }
    this.#notify();
  }

  #notify(): void {
    for (const listener of this.#listeners) listener();
  }
}
