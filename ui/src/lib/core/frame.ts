import type { LayoutUser } from './layout-data';

/** The navigation section a path belongs to (the sidebar shows the section's entries). */
export type NavigationSection = 'admin' | 'settings' | 'profile' | 'root' | 'project' | 'organisation';

/** What surrounds a page: the application frame, the reduced public sidebar, or nothing. */
export type FrameKind = 'app' | 'public-project' | 'public-organisation' | 'bare';

export interface RouteInfo {
  path: string;
  search: URLSearchParams;
  routeId: string | null;
  params: Record<string, string>;
}

function under(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(prefix + '/');
}

export function navigationSection({ path, params }: Pick<RouteInfo, 'path' | 'params'>): NavigationSection {
  if (under(path, '/admin')) return 'admin';
  if (under(path, '/settings')) return 'settings';
  if (under(path, '/profile')) return 'profile';
  if (under(path, '/dashboard') || under(path, '/reports')) return 'root';
  if (params.projectId) return 'project';
  if (params.organisationId) return 'organisation';
  return 'root';
}

/** Routes under `/[organisationId]-p` are the public pages of an organisation and its projects. */
export function publicPageKind(routeId: string | null): 'public-project' | 'public-organisation' | null {
  if (!routeId?.startsWith('/[organisationId]-p')) return null;
  return routeId.startsWith('/[organisationId]-p/[projectId]') ? 'public-project' : 'public-organisation';
}

export function isVerified(user: LayoutUser | null | undefined): boolean {
  return Boolean(user && (user.verified === true || user.verified === 1));
}

export function frameKind(route: RouteInfo, user: LayoutUser | null | undefined, isError: boolean): FrameKind {
  const publicKind = publicPageKind(route.routeId);
  if (publicKind) return publicKind;
  const { path, search } = route;
  const bare =
    !isVerified(user) ||
    isError ||
    path.startsWith('/public/') ||
    // The sign-in form is never drawn inside the application frame, even for a session that is still open.
    path === '/auth' ||
    path.startsWith('/auth/') ||
    path.startsWith('/onboarding') ||
    path.includes('/view') ||
    (path === '/add-org' && search.has('inline')) ||
    search.has('fullscreen');
  return bare ? 'bare' : 'app';
}

/** The sidebar's open state from the cookie `sidebar:state`; open unless it says `false`. */
export function sidebarOpenFromCookie(cookie: string): boolean {
  const entry = cookie
    .split(';')
    .map((part) => part.trim())
    .find((part) => part.startsWith('sidebar:state='));
  return entry?.slice('sidebar:state='.length) !== 'false';
}

/** The permission map the sidebar works with in the current section. */
export function sectionPermissions(
  section: NavigationSection,
  data: { projectPermissions?: unknown; orgPermissions?: unknown },
): Record<string, unknown> | null {
  const map = section === 'project' ? data.projectPermissions : section === 'organisation' ? data.orgPermissions : null;
  return map && typeof map === 'object' ? (map as Record<string, unknown>) : null;
}
