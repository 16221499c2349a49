// Distribution groups of a project: the people a message or meeting can be addressed to at once.
import { getJson } from '$lib/api/send';
import { resolveUrl } from '$lib/core/platform';
import { initials } from '$lib/context/people';
import type { OrganisationPeople } from '$lib/shared/people';
import { sendChange } from '$lib/shared/send-change';

export interface GroupMember {
  id: string;
  organisationUserId: string;
  userId: string;
  firstName: string | null;
  lastName: string | null;
  avatarStorageKey: string | null;
  user: { email: string };
}

export interface DistributionGroup {
  id: string;
  name: string;
  description: string | null;
  projectId: string;
  organisationId: string;
  members: GroupMember[];
  memberCount: number;
  dateCreated: string;
}

/** A person of the project who can join a group. */
export interface Candidate {
  orgUserId: string;
  name: string;
  jobTitle: string | null;
  organisationName: string;
}

const GROUPS = '/api/directory/distribution-groups';

/** Where the page reads a project's groups (and whether the user may change them). */
export const groupsPath = (organisationId: string, projectId: string) =>
  `/api/project/${organisationId}/${projectId}/directory/distribution-groups`;

export function memberName(m: GroupMember): string {
  return [m.firstName, m.lastName].filter(Boolean).join(' ') || m.user.email;
}

export const memberInitials = (m: GroupMember) => initials(m);

export function avatarUrl(m: GroupMember): string | null {
  return m.avatarStorageKey ? resolveUrl(`/api/settings/account/profile/avatar/${m.avatarStorageKey}`) : null;
}

/** The members sorted as the service lists them: by first name, then last name. */
export function sortMembers(members: GroupMember[]): GroupMember[] {
  const key = (m: GroupMember) => `${m.firstName ?? ''}\u0000${m.lastName ?? ''}`;
  return [...members].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

/** The groups in the service's order: by name regardless of case. */
export function sortGroups(groups: DistributionGroup[]): DistributionGroup[] {
  return [...groups].sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

/** The name and description as sent: both trimmed, an empty description left out. */
export function groupFields(name: string, description: string): { name: string; description?: string } {
  const d = description.trim();
  return d ? { name: name.trim(), description: d } : { name: name.trim() };
}

export async function createGroup(organisationId: string, projectId: string, name: string, description: string): Promise<DistributionGroup | null> {
  const sent = await sendChange('POST', GROUPS, { ...groupFields(name, description), organisationId, projectId }, (r) => r.message, 'Failed to create group');
  return sent ? (sent.reply.group as DistributionGroup) : null;
}

export async function updateGroup(id: string, name: string, description: string): Promise<DistributionGroup | null> {
  const sent = await sendChange('PUT', `${GROUPS}/${id}`, groupFields(name, description), (r) => r.message, 'Failed to update group');
  return sent ? (sent.reply.group as DistributionGroup) : null;
}

export async function deleteGroup(id: string): Promise<boolean> {
  return (await sendChange('DELETE', `${GROUPS}/${id}`, undefined, (r) => r.message, 'Failed to delete group')) !== null;
}

/** Adds people by organisation-user id; answers the members that joined (none already in the group). */
export async function addMembers(id: string, organisationUserIds: string[]): Promise<GroupMember[] | null> {
  const sent = await sendChange('POST', `${GROUPS}/${id}/members`, { organisationUserIds }, (r) => r.message, 'Failed to add members');
  return sent ? ((sent.reply.addedMembers as GroupMember[]) ?? []) : null;
}

export async function removeMember(id: string, memberId: string): Promise<boolean> {
  return (await sendChange('DELETE', `${GROUPS}/${id}/members`, { memberIds: [memberId] }, (r) => r.message, 'Failed to remove member')) !== null;
}

/** The project's people who can join a group (the service lists them to those who may change groups); empty when they cannot be read. */
export async function projectPeople(organisationId: string, projectId: string): Promise<Candidate[]> {
  const reply = await getJson<{ usersByOrg?: OrganisationPeople[] }>(groupsPath(organisationId, projectId));
  return (reply?.usersByOrg ?? []).flatMap((o) =>
    o.users.map((u) => ({ orgUserId: u.orgUserId, name: u.name, jobTitle: u.jobTitle, organisationName: o.organisationName })),
  );
}
