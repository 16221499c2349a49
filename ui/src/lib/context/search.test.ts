import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { debouncedSearch, groupResults, resultDetail, searchSettings, SETTINGS_PAGES } from './search';

describe('search timing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs once, 300 ms after the last of quick keystrokes; one character clears', () => {
    const run = vi.fn();
    const clear = vi.fn();
    const search = debouncedSearch(run, clear);
    search.schedule('a');
    expect(clear).toHaveBeenCalledTimes(1);
    search.schedule('ab');
    vi.advanceTimersByTime(100);
    search.schedule('abc');
    vi.advanceTimersByTime(299);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledExactlyOnceWith('abc');
  });
});

describe('search results', () => {
  it('groups in category order with addresses under the current prefix', () => {
    const groups = groupResults(
      { mail: [{ id: 'm', title: 'RFI', url: '/mail/m' }], directory: [{ id: 'u', title: 'Ann', url: '/directory/people?userId=u' }] },
      '/o/p',
    );
    expect(groups.map((g) => g.label)).toEqual(['Directory', 'Mail']);
    expect(groups[1].results[0].url).toBe('/o/p/mail/m');
  });
  it.each([
    [{ subtitle: 'Site Coordination', date: '2026-12-09' }, 'Site Coordination · 9 Dec 2026'],
    [{ subtitle: 'casey@example.test' }, 'casey@example.test'],
    [{ date: '2026-12-09' }, '9 Dec 2026'],
    [{ subtitle: '', date: null }, ''],
  ])('shows %j as %j', (fields, expected) => {
    expect(resultDetail({ id: 'x', title: 'X', url: '/x', ...fields })).toBe(expected);
  });
  // Every page the settings search offers is a page of the app.
  const pages = Object.keys(import.meta.glob('/src/routes/**/+page.svelte')).map((f) => f.slice('/src/routes'.length, -'/+page.svelte'.length));
  it.each(SETTINGS_PAGES.map((p) => [p.url]))('offers %s, which exists', (url) => {
    expect(pages).toContain(url);
  });
  it('matches settings pages by title, subtitle or keyword', () => {
    expect(searchSettings('password')[0].results.map((r) => r.title)).toEqual(['Security & Access']);
    expect(searchSettings('p')).toEqual([]);
  });
});
