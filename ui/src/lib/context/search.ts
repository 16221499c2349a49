// Global search: waits 300 ms after the last key, ignores texts under two characters, and turns the
// service's results into groups whose addresses carry the current project or organisation prefix.

import { formatDate } from '$lib/shared/dates';

export const SEARCH_DELAY_MS = 300;

export interface SearchResult {
  id: string;
  title: string;
  subtitle?: string;
  /** The record's date, shown after the subtitle in the user's format. */
  date?: string | null;
  url: string;
}

/** The second line of a result: its subtitle and its date ("Site Coordination · 9 Dec 2026"). */
export function resultDetail(result: SearchResult): string {
  return [result.subtitle, formatDate(result.date)].filter(Boolean).join(' · ');
}

export interface SearchGroup {
  category: string;
  label: string;
  results: SearchResult[];
}

const CATEGORY_LABELS: Record<string, string> = {
  reports: 'Reports', directory: 'Directory', mail: 'Mail', chat: 'Chat', documents: 'Documents', contracts: 'Contracts',
  direct_costs: 'Direct Costs', procurement: 'Procurement', tenders: 'Tenders', inspections: 'Inspections',
  incidents: 'Incidents', observations: 'Observations', meetings: 'Meetings', sds: 'Safety Data Sheets',
  equipment: 'Equipment', permits: 'Permits', submittals: 'Submittals', bookings: 'Bookings',
  method_statements: 'Method Statements', inductions: 'Inductions', site_diary: 'Site Diary',
  site_messages: 'Site Messages', photos: 'Photos',
};
const ORDER = Object.keys(CATEGORY_LABELS);

/** Groups the service's `results` object in the fixed category order, addresses prefixed. */
export function groupResults(results: Record<string, SearchResult[]> | null | undefined, prefix: string): SearchGroup[] {
  const categories = Object.keys(results ?? {}).sort((a, b) => rank(a) - rank(b));
  return categories
    .map((category) => ({
      category,
      label: CATEGORY_LABELS[category] ?? category,
      results: (results![category] ?? []).map((r) => ({ ...r, url: r.url.startsWith('/') ? prefix + r.url : r.url })),
    }))
    .filter((g) => g.results.length > 0);
}

function rank(category: string): number {
  const i = ORDER.indexOf(category);
  return i < 0 ? ORDER.length : i;
}

/** Runs `run` once, 300 ms after the last call of `schedule`; short texts clear at once. */
export function debouncedSearch(run: (text: string) => void, clear: () => void, delay = SEARCH_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    schedule(text: string) {
      if (timer) clearTimeout(timer);
      timer = undefined;
      if (text.trim().length < 2) {
        clear();
        return;
      }
      timer = setTimeout(() => {
        timer = undefined;
        run(text.trim());
      }, delay);
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = undefined;
    },
  };
}

/**
 * The local list of settings pages searched on settings pages outside an organisation: only pages that
 * exist (a page joins the list when it is built).
 */
export const SETTINGS_PAGES: { title: string; subtitle: string; keywords: string[]; url: string }[] = [
  { title: 'Preferences', subtitle: 'Theme, time zone and notifications', keywords: ['theme', 'dark', 'timezone', 'language', 'notifications'], url: '/settings/account/preferences' },
  { title: 'Security & Access', subtitle: 'Password and linked accounts', keywords: ['password', 'google', 'microsoft', 'apple', 'login'], url: '/settings/account/security' },
];

export function searchSettings(text: string): SearchGroup[] {
  const q = text.trim().toLowerCase();
  if (q.length < 2) return [];
  const results = SETTINGS_PAGES.filter(
    (p) => p.title.toLowerCase().includes(q) || p.subtitle.toLowerCase().includes(q) || p.keywords.some((k) => k.includes(q)),
  ).map((p) => ({ id: p.url, title: p.title, subtitle: p.subtitle, url: p.url }));
  return results.length ? [{ category: 'settings', label: 'Settings', results }] : [];
}
