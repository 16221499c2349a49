import { describe, expect, it } from 'vitest';
import { linkedPages, sidebarGroups, USER_MENU_LINKS, type NavEntry } from './sidebar';
import { linkedMatcher, linkedPage, unbuiltPage, type UnbuiltKind } from './unbuilt';

describe('linked addresses', () => {
  it.each([
    ['project', '/contracts/budget', { module: 'Contracts', label: 'Budget' }],
    ['project', '/contracts/create', { module: 'Contracts', label: 'All Contracts' }],
    ['project', '/program', { module: 'Program', label: 'Programs' }],
    ['project', '/chat', { module: 'AI Chat', label: 'Conversations' }],
    ['project', '/reports', { module: 'Reports', label: 'Reports' }],
    ['project', '/tools/inspections', { module: 'Tools', label: 'Inspections' }],
    ['organisation', '/directory/add', { module: 'Directory', label: 'People' }],
    ['organisation', '/cashflow', { module: 'Program', label: 'Cashflow' }],
    ['settings', '/settings/tools', { module: 'Settings', label: 'Settings' }],
    ['settings', '/settings/account/profile', { module: 'Profile', label: 'Profile' }],
    ['admin', '/admin', { module: 'Admin', label: 'Admin' }],
    ['public-project', '/sign-in-out', { module: 'Sign In / Sign Out', label: 'Sign In / Sign Out' }],
  ] as [UnbuiltKind, string, object][])('%s %s is %o', (kind, href, expected) => {
    expect(linkedPage(kind, href)).toEqual({ href, ...expected });
  });

  it.each([
    ['project', '/no-such-page'],
    ['project', '/program?new=true'],
    ['project', '/directory/add'],
    ['organisation', '/contracts/register'],
    ['settings', '/settings/account/nothing'],
  ] as [UnbuiltKind, string][])('nothing links to %s %s', (kind, href) => {
    expect(linkedPage(kind, href)).toBeNull();
  });

  it('every entry and add button of every sidebar, whatever the permissions, and the user menu are linked addresses', () => {
    const kinds: [UnbuiltKind, string][] = [['project', '/o/p'], ['organisation', '/o'], ['settings', ''], ['admin', ''], ['public-project', '/o-p/p']];
    for (const [kind, prefix] of kinds) {
      const hrefs: string[] = [];
      const walk = (e: NavEntry) => {
        for (const h of [e.href, e.add?.href]) if (h) hrefs.push(h.slice(prefix.length).split('?')[0]);
        if (e.add?.action === 'invite') hrefs.push('/directory/add');
        e.children?.forEach(walk);
      };
      sidebarGroups({ kind, prefix, isPrimaryOrganisation: true }).forEach((g) => g.entries.forEach(walk));
      expect(hrefs.length).toBeGreaterThan(0);
      for (const href of hrefs) expect(linkedPage(kind, href), `${kind} ${href}`).not.toBeNull();
    }
    expect(linkedPage('settings', USER_MENU_LINKS.account)).not.toBeNull();
    expect(linkedPage('settings', USER_MENU_LINKS.settings)).not.toBeNull();
    expect(linkedPage('admin', USER_MENU_LINKS.admin)).not.toBeNull();
  });

  it('lists each section-relative address without a query', () => {
    for (const kind of ['project', 'organisation', 'settings', 'admin', 'public-project'] as const)
      for (const p of linkedPages(kind)) expect(p.href).toMatch(/^\/[a-z0-9/-]+$/);
  });
});

describe('route matchers of the catch-alls', () => {
  it.each([
    ['project', '', 'contracts/budget', true],
    ['project', '', 'contracts/made-up', false],
    ['project', '', '', false],
    ['organisation', '', 'reports', true],
    ['organisation', '', 'no-such-project/no-such-page', false],
    ['organisation', '/tools', 'mail', true],
    ['organisation', '/tools', 'made-up', false],
    ['settings', '/settings', 'tools', true],
    ['settings', '/settings', 'tools/mail', true],
    ['settings', '/settings', 'account', false],
    ['admin', '/admin', '', true],
    ['admin', '/admin', 'speed', true],
    ['admin', '/admin', 'made-up', false],
  ] as [UnbuiltKind, string, string, boolean][])('%s at "%s" takes "%s": %s', (kind, base, rest, expected) => {
    expect(linkedMatcher(kind, base)(rest)).toBe(expected);
  });
});

describe('the way back', () => {
  it.each([
    ['project', '/contracts/budget', { href: '/o/p/dashboard', label: 'Back to Project Dashboard' }],
    ['organisation', '/reports', { href: '/o/dashboard', label: 'Back to Organisation Dashboard' }],
    ['settings', '/settings/tools', { href: '/dashboard', label: 'Back to My Dashboard' }],
    ['public-project', '/ppe', null],
  ] as [UnbuiltKind, string, object | null][])('%s %s', (kind, href, back) => {
    expect(unbuiltPage(kind, href, { organisationId: 'o', projectId: 'p' })?.back).toEqual(back);
  });
});
