import { error } from '@sveltejs/kit';
import { requireOrganisation, requireProject, type OrganisationLayoutData, type ProjectLayoutData } from './layouts';
import { linkedPages, type LinkedPage, type SidebarKind } from './sidebar';

// Pages of modules that are not built yet. Built pages answer their own routes first (a static or dynamic
// route always wins over a catch-all), so the catch-alls under src/routes only ever see addresses without a
// page; they accept the ones the app links to and leave made-up addresses to the not-found page.

export type UnbuiltKind = Extract<SidebarKind, 'project' | 'organisation' | 'settings' | 'admin' | 'public-project'>;

/** The linked page at an address of a section (relative to its prefix), or null when nothing links there. */
export function linkedPage(kind: UnbuiltKind, href: string): LinkedPage | null {
  return linkedPages(kind).find((p) => p.href === href) ?? null;
}

/** The section-relative address of a catch-all's rest parameter under `base` ('/tools', '/settings', ''). */
export function sectionAddress(base: string, rest: string): string {
  return rest ? `${base}/${rest}` : base;
}

/** A route matcher for a catch-all at `base` within a section: true only for addresses the app links to. */
export function linkedMatcher(kind: UnbuiltKind, base = ''): (rest: string) => boolean {
  return (rest) => {
    const href = sectionAddress(base, rest);
    return href !== '' && linkedPage(kind, href) !== null;
  };
}

/**
 * A route matcher for a record's id under a project section (`/contracts/{contractId}`): never one of the
 * section's pages the sidebar links to, so those not built yet fall through to the "not available yet" state.
 */
export function projectRecordMatcher(section: string): (value: string) => boolean {
  return (value) => linkedPage('project', `${section}/${value}`) === null;
}

export interface UnbuiltPage extends LinkedPage {
  /** The way back: the section's dashboard, if it has one. */
  back: { href: string; label: string } | null;
}

/** What the "not available yet" state shows for a linked address of a section. */
export function unbuiltPage(kind: UnbuiltKind, href: string, params: { organisationId?: string; projectId?: string }): UnbuiltPage | null {
  const linked = linkedPage(kind, href);
  if (!linked) return null;
  const back =
    kind === 'project'
      ? { href: `/${params.organisationId}/${params.projectId}/dashboard`, label: 'Back to Project Dashboard' }
      : kind === 'organisation'
        ? { href: `/${params.organisationId}/dashboard`, label: 'Back to Organisation Dashboard' }
        : kind === 'public-project'
          ? null
          : { href: '/dashboard', label: 'Back to My Dashboard' };
  return { ...linked, back };
}

interface UnbuiltLoadEvent {
  params: { organisationId?: string; projectId?: string; rest?: string };
  parent: () => Promise<Record<string, unknown>>;
}

/**
 * The load of a catch-all route. The organisation or project in the address must exist (otherwise the
 * same not-found page as for any of its pages).
 */
export function unbuiltPageLoader(kind: UnbuiltKind, base = '') {
  return async ({ params, parent }: UnbuiltLoadEvent): Promise<{ unbuilt: UnbuiltPage }> => {
    if (kind === 'project') requireProject((await parent()) as ProjectLayoutData);
    if (kind === 'organisation') requireOrganisation((await parent()) as OrganisationLayoutData);
    const unbuilt = unbuiltPage(kind, sectionAddress(base, params.rest ?? ''), params);
    if (!unbuilt) error(404, 'Not Found'); // the route's matcher lets only linked addresses through
    return { unbuilt };
  };
}
