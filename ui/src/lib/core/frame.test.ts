import { describe, expect, it } from 'vitest';
import { frameKind, navigationSection, sectionPermissions, sidebarOpenFromCookie } from './frame';

const verified = { id: 'u1', verified: 1 };
const route = (path: string, routeId: string | null, params: Record<string, string> = {}) => {
  const url = new URL(path, 'app://localhost');
  return { path: url.pathname, search: url.searchParams, routeId, params };
};

describe('navigation section', () => {
  it.each([
    ['/admin/speed', {}, 'admin'],
    ['/settings/account', {}, 'settings'],
    ['/profile', {}, 'profile'],
    ['/dashboard', {}, 'root'],
    ['/reports', {}, 'root'],
    ['/o1/p1/contracts', { organisationId: 'o1', projectId: 'p1' }, 'project'],
    ['/o1/directory', { organisationId: 'o1' }, 'organisation'],
    ['/add-org', {}, 'root'],
    ['/administrator', { organisationId: 'administrator' }, 'organisation'],
  ])('%s → %s', (path, params, section) => {
    expect(navigationSection({ path, params })).toBe(section);
  });

  it('hands the sidebar the permissions of its section', () => {
    const data = { projectPermissions: { can_view_contracts: true }, orgPermissions: { can_view_directory: true } };
    expect(sectionPermissions('project', data)).toEqual(data.projectPermissions);
    expect(sectionPermissions('organisation', data)).toEqual(data.orgPermissions);
    expect(sectionPermissions('root', data)).toBeNull();
  });
});

describe('frame or bare page', () => {
  it.each([
    ['a verified user on the dashboard', route('/dashboard', '/dashboard'), verified, false, 'app'],
    ['a project page', route('/o1/p1/contracts', '/[organisationId]/[projectId]/contracts'), verified, false, 'app'],
    ['a user whose e-mail is not verified', route('/dashboard', '/dashboard'), { id: 'u1', verified: 0 }, false, 'bare'],
    ['no user', route('/dashboard', '/dashboard'), null, false, 'bare'],
    ['an error page', route('/dashboard', '/dashboard'), verified, true, 'bare'],
    ['a public link', route('/public/abc', '/public/[token]'), verified, false, 'bare'],
    ['a sign-in sub-page', route('/auth/verify-email', '/auth/verify-email'), verified, false, 'bare'],
    ['the sign-in page of a session still open', route('/auth', '/auth'), verified, false, 'bare'],
    ['onboarding', route('/onboarding', '/onboarding'), verified, false, 'bare'],
    ['a viewer page', route('/o1/p1/documents/view?id=1', '/[organisationId]/[projectId]/documents/view'), verified, false, 'bare'],
    ['add-org inline', route('/add-org?inline=1', '/add-org'), verified, false, 'bare'],
    ['add-org on its own', route('/add-org', '/add-org'), verified, false, 'app'],
    ['fullscreen', route('/o1/p1/program?fullscreen', '/[organisationId]/[projectId]/program'), verified, false, 'bare'],
    ['a public project page', route('/o1-p/p1/ppe', '/[organisationId]-p/[projectId]/ppe'), verified, false, 'public-project'],
    ['the public organisation page', route('/o1-p', '/[organisationId]-p'), null, false, 'public-organisation'],
  ])('%s → %s', (_, r, user, isError, kind) => {
    expect(frameKind(r, user, isError)).toBe(kind);
  });
});

describe('sidebar open state', () => {
  it.each([
    ['', true],
    ['sidebar:state=true', true],
    ['a=1; sidebar:state=false; b=2', false],
    ['other:state=false', true],
  ])('%s → %s', (cookie, open) => {
    expect(sidebarOpenFromCookie(cookie)).toBe(open);
  });
});
