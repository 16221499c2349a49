import { error } from '@sveltejs/kit';
import { getJson } from '$lib/api/send';
import type { PermissionMap } from '$lib/permissions/codes';

// The organisation and project levels of the layout data. Failures leave the data as it was: pages that
// need the missing fields show their own error.

export const LAYOUT_DEPENDENCY = 'app:layout';

export interface BadgeCounts {
  pendingApprovalsCount: number;
  openObservationCount: number;
  pendingSubmittalReviewCount: number;
  myItemsActionRequiredCount: number;
  /** Sent mails whose response is due and not answered (the mail module's own count). */
  mailOverdueCount: number;
}

export const NO_BADGES: BadgeCounts = {
  pendingApprovalsCount: 0,
  openObservationCount: 0,
  pendingSubmittalReviewCount: 0,
  myItemsActionRequiredCount: 0,
  mailOverdueCount: 0,
};

export interface OrganisationRecord {
  id: string;
  name: string;
  description?: string;
  logoUrl?: string | null;
  photoUrl?: string | null;
  businessNumber?: string | null;
  discipline?: string | null;
  mailPrefix?: string | null;
  baseCurrency?: string;
  [key: string]: unknown;
}

export interface ProjectRecord {
  id: string;
  name: string;
  description?: string;
  projectCode?: string | null;
  projectValue?: number | string | null;
  projectCurrency?: string;
  projectStartDate?: string | null;
  projectEndDate?: string | null;
  projectLogo?: string | null;
  archivedAt?: string | null;
  [key: string]: unknown;
}

export interface OrganisationLayoutData {
  organisation?: OrganisationRecord;
  projects?: { id: string; name: string; logo?: string | null }[];
  organisationAccess?: boolean;
  isUsersPrimaryOrganisation?: boolean;
  isHostOrganisation?: boolean;
  orgPermissions?: PermissionMap;
  orgNonCritical?: { pendingApplicationsCount: number; organisationPermissionTemplates: { id: string; name: string }[] };
}

export interface ProjectLayoutData {
  project?: ProjectRecord;
  projectAccess?: boolean;
  isHostOrganisation?: boolean;
  projectPermissions?: PermissionMap;
  badgeCounts?: Promise<BadgeCounts>;
}

type Get = typeof getJson;

const pick = <T extends object>(from: Record<string, unknown>, keys: (keyof T)[]): Partial<T> => {
  const out: Partial<T> = {};
  for (const k of keys) if (from[k as string] !== undefined) out[k] = from[k as string] as T[keyof T];
  return out;
};

export async function loadOrganisationLayout(organisationId: string, get: Get = getJson): Promise<OrganisationLayoutData> {
  const reply = await get<Record<string, unknown>>(`/api/organisation/${encodeURIComponent(organisationId)}/layout`);
  if (!reply) return {};
  const data = pick<OrganisationLayoutData & { user: unknown }>(reply, [
    'user', 'organisation', 'projects', 'organisationAccess', 'isUsersPrimaryOrganisation', 'isHostOrganisation', 'orgPermissions',
  ]) as OrganisationLayoutData;
  const extra = (reply.orgNonCritical ?? {}) as Partial<NonNullable<OrganisationLayoutData['orgNonCritical']>>;
  data.orgNonCritical = {
    pendingApplicationsCount: extra.pendingApplicationsCount ?? 0,
    organisationPermissionTemplates: extra.organisationPermissionTemplates ?? [],
  };
  return data;
}

/** The counts, each a whole number; 0 when missing or when its request fails. */
export async function loadBadgeCounts(organisationId: string, projectId: string, get: Get = getJson): Promise<BadgeCounts> {
  const base = `/api/project/${encodeURIComponent(organisationId)}/${encodeURIComponent(projectId)}`;
  const [reply, mail] = await Promise.all([
    get<Record<string, unknown>>(`${base}/badge-counts`),
    get<Record<string, unknown>>(`${base}/mail/overdue-count`),
  ]);
  const counts = { ...NO_BADGES };
  const whole = (v: unknown) => {
    const n = Number(v);
    return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  };
  for (const key of Object.keys(counts) as (keyof BadgeCounts)[]) counts[key] = whole(reply?.[key]);
  counts.mailOverdueCount = whole(mail?.count);
  return counts;
}

export async function loadProjectLayout(organisationId: string, projectId: string, get: Get = getJson): Promise<ProjectLayoutData> {
  const reply = await get<Record<string, unknown>>(
    `/api/project/${encodeURIComponent(organisationId)}/${encodeURIComponent(projectId)}/layout`,
  );
  if (!reply) return {};
  const data = pick<ProjectLayoutData>(reply, ['project', 'projectAccess', 'isHostOrganisation', 'projectPermissions']);
  // Counts arrive in the background and never hold up the page.
  data.badgeCounts = loadBadgeCounts(organisationId, projectId, get);
  return data;
}

/** An archived project is read-only everywhere: mutating actions are hidden or disabled and send nothing. */
export function isArchived(project: { archivedAt?: string | null } | null | undefined): boolean {
  return Boolean(project?.archivedAt);
}

/** Pages of an organisation the user cannot reach (or that does not exist) show the not-found page. */
export function requireOrganisation(data: OrganisationLayoutData): Record<string, never> {
  if (!data.organisation) error(404, 'Organisation not found');
  return {};
}

export function requireProject(data: ProjectLayoutData): Record<string, never> {
  if (!data.project) error(404, 'Project not found');
  return {};
}
