// The directory's people, member organisations and invitations: every address and call in one place.
import { getJson, send } from '$lib/api/send';
import { resolveUrl } from '$lib/core/platform';
import { sendChange, sendForm, type FormOutcome } from '$lib/shared/send-change';

export interface PermissionTemplate {
  id: string;
  name: string;
  description: string;
  icon: string;
}

export interface DirectoryOrganisation {
  id: string;
  name: string;
  logoUrl: string | null;
}

export interface DirectoryPerson {
  id: string;
  organisationUserId: string | null;
  userId: string;
  firstName: string | null;
  lastName: string | null;
  email: string;
  jobTitle: string | null;
  avatarStorageKey: string | null;
  avatarUrl: string | null;
  organisation: DirectoryOrganisation | null;
  discipline?: string | null;
  permissionTemplateName: string | null;
  invitationPending: boolean;
  inductionStatus?: string | null;
  dateCreated: string;
}

export type ProjectPeople = {
  directory: { people: DirectoryPerson[]; inductionWorkers: DirectoryPerson[] };
  permissionTemplates: PermissionTemplate[];
  canAddPeople: boolean;
  canRemovePeople: boolean;
};

export interface Candidate {
  uniqueId: string;
  organisationUserId: string;
  userId: string;
  firstName: string | null;
  lastName: string | null;
  email: string;
  jobTitle: string | null;
  organisationId: string;
  organisationName: string;
  inProject: boolean;
  dateCreated: string;
}

export interface MemberOrganisation {
  id: string;
  name: string;
  description: string;
  logoUrl: string | null;
  discipline: string | null;
  memberCount: number;
  dateCreated: string | null;
  isHost: boolean;
}

export type OrganisationPeople = {
  people: DirectoryPerson[];
  permissionTemplates: PermissionTemplate[];
  canAddPeople: boolean;
  canRemovePeople: boolean;
};

export interface OrganisationCandidate {
  id: string;
  email: string;
  firstName: string | null;
  lastName: string | null;
  jobTitle: string | null;
  activeOrganisationName: string | null;
  organisationMemberships: { organisationId: string; organisationName: string }[];
  dateCreated: string;
}

export interface LookupAnswer {
  exists: boolean;
  user: { id: string; firstName: string | null; lastName: string | null; jobTitle: string | null } | null;
  organisationMemberships: { organisationId: string; organisationName: string }[];
  alreadyInProject: boolean;
}

export interface PersonFields {
  email: string;
  firstName: string;
  lastName: string;
  jobTitle: string;
}

export const projectDirectoryPath = (organisationId: string, projectId: string) =>
  `/api/project/${organisationId}/${projectId}/directory`;
export const organisationDirectoryPath = (organisationId: string) => `/api/organisation/${organisationId}/directory`;

/** "First Last", whichever is known, else the e-mail address. */
export function personName(p: { firstName: string | null; lastName: string | null; email?: string }): string {
  return [p.firstName, p.lastName].filter(Boolean).join(' ') || p.email || 'Unknown';
}

/** The form of an e-mail address worth looking up: no blanks, an at sign, text, a dot, text. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());
}

/** The checks of the account forms, with their messages; empty when the fields may be sent. */
export function personErrors(p: PersonFields, words = { email: 'Email is required', firstName: 'First name is required' }): Record<string, string> {
  const e: Record<string, string> = {};
  const email = p.email.trim();
  if (!email) e.email = words.email;
  else if (!looksLikeEmail(email)) e.email = 'Please enter a valid email address';
  else if (email.length > 254) e.email = 'Email must be less than 255 characters';
  if (!p.firstName.trim()) e.firstName = words.firstName;
  else if ([...p.firstName.trim()].length > 99) e.firstName = 'First name must be less than 100 characters';
  if ([...p.lastName.trim()].length > 99) e.lastName = 'Last name must be less than 100 characters';
  if ([...p.jobTitle.trim()].length > 99) e.jobTitle = 'Job title must be less than 100 characters';
  return e;
}

/** A business number as compared: blanks, hyphens and full stops removed, upper-cased. */
export function normaliseBusinessNumber(text: string): string {
  return text.replace(/[\s.-]/g, '').toUpperCase();
}

export async function lookupUser(email: string, organisationId: string, projectId?: string): Promise<LookupAnswer | null> {
  const q = new URLSearchParams({ email: email.trim().toLowerCase(), organisationId });
  if (projectId) q.set('projectId', projectId);
  try {
    return await getJson<LookupAnswer>(`/api/directory/lookup-user?${q}`);
  } catch (e) {
    console.error('[lookup-user]', e);
    return null;
  }
}

export async function searchOrganisations(name: string, businessNumber = ''): Promise<{ id: string; name: string; businessNumber: string | null; isMember?: boolean }[]> {
  const q = new URLSearchParams({ name, includeUserOrgs: 'true', businessNumber });
  try {
    const reply = await getJson<{ organisations?: { id: string; name: string; businessNumber: string | null; isMember?: boolean }[] }>(
      `/api/organisations/search?${q}`,
    );
    return reply?.organisations ?? [];
  } catch (e) {
    console.error('[organisations/search]', e);
    return [];
  }
}

export async function candidates(organisationId: string, projectId: string): Promise<Candidate[]> {
  const reply = await getJson<{ users: Candidate[] }>(`${projectDirectoryPath(organisationId, projectId)}/people/add`);
  return reply?.users ?? [];
}

export async function addToProject(projectId: string, userOrgUserIds: string[], projectPermissionTemplateId: string) {
  return sendChange('POST', `/api/directory/${projectId}/users/add`, { userOrgUserIds, projectPermissionTemplateId }, null,
    userOrgUserIds.length === 1 ? 'Failed to add user to project' : 'Failed to add user(s) to project');
}

export function createAndAdd(projectId: string, p: PersonFields, organisationId: string, projectPermissionTemplateId: string): Promise<FormOutcome> {
  return sendForm('POST', `/api/directory/${projectId}/users/create-and-add`, { ...trimmed(p), organisationId, projectPermissionTemplateId },
    null, 'Failed to add user to project');
}

/** Creating an additional account; answers the failure text instead of showing it. */
export async function createAccountQuietly(projectId: string, p: PersonFields, organisationId: string, projectPermissionTemplateId: string): Promise<string | null> {
  try {
    const sent = await send('POST', `/api/directory/${projectId}/users/create-and-add`, { ...trimmed(p), organisationId, projectPermissionTemplateId });
    if (sent.ok && (sent.reply.success === true || sent.reply.type === 'info')) return null;
    return (sent.reply.message as string) || (sent.reply.error as string) || 'Failed to create account';
  } catch {
    return 'Network error';
  }
}

export async function removeFromProject(projectId: string, person: DirectoryPerson, quiet = false) {
  const name = personName(person);
  return sendChange('DELETE', `/api/directory/${projectId}/users/${person.organisationUserId}`, undefined,
    quiet ? null : `User ${name} removed from project`, `Failed to remove user ${name} from project`);
}

export interface NewOrganisation {
  organisationName: string;
  organisationDescription: string;
  businessNumber: string;
  discipline: string;
  director: PersonFields;
  projectPermissionTemplateId: string;
}

export async function createWithDirector(projectId: string, o: NewOrganisation): Promise<{ organisationId: string } | { error: string }> {
  const d = trimmed(o.director);
  try {
    const sent = await send('POST', '/api/directory/organisations/create-with-director', {
      organisationName: o.organisationName.trim(),
      organisationDescription: o.organisationDescription.trim(),
      businessNumber: o.businessNumber.trim(),
      discipline: o.discipline.trim(),
      directorEmail: d.email,
      directorFirstName: d.firstName,
      directorLastName: d.lastName,
      directorJobTitle: d.jobTitle,
      projectId,
      projectPermissionTemplateId: o.projectPermissionTemplateId,
    });
    if (sent.ok && sent.reply.success === true) return { organisationId: sent.reply.organisationId as string };
    const errors = (sent.reply.form as { errors?: Record<string, string[]> } | undefined)?.errors;
    const first = errors ? Object.values(errors)[0]?.[0] : undefined;
    return { error: first || (sent.reply.message as string) || (sent.reply.error as string) || 'Failed to create organisation' };
  } catch {
    return { error: 'An unexpected error occurred' };
  }
}

export async function organisationCandidates(organisationId: string): Promise<OrganisationCandidate[]> {
  const reply = await getJson<{ users: OrganisationCandidate[] }>(`${organisationDirectoryPath(organisationId)}/add`);
  return reply?.users ?? [];
}

export async function addToOrganisation(organisationId: string, userIds: string[]) {
  return sendChange('POST', `/api/directory/organisations/${organisationId}/users/add`, { userIds },
    (r) => (r.type === 'success' ? (userIds.length === 1 ? 'User added to organisation successfully' : 'Users added to organisation successfully') : undefined),
    'Failed to add user to organisation');
}

export function addOrCreateInOrganisation(organisationId: string, p: PersonFields, permissionTemplateId: string): Promise<FormOutcome> {
  return sendForm('POST', `/api/directory/organisations/${organisationId}/users/add-or-create`,
    { ...trimmed(p), ...(permissionTemplateId ? { permissionTemplateId } : {}) }, null, 'Failed to add user to organisation');
}

export async function removeFromOrganisation(organisationId: string, person: DirectoryPerson) {
  const name = personName(person);
  return sendChange('DELETE', `/api/directory/organisations/${organisationId}/users/${person.organisationUserId}`, undefined,
    `User ${name} removed from organisation`, `Failed to remove user ${name} from organisation`);
}

export interface InvitationDetails {
  email: string;
  firstName: string | null;
  lastName: string | null;
  organisationName: string;
  projectName: string | null;
}

export async function checkInvitation(token: string): Promise<InvitationDetails | { error: string }> {
  try {
    const sent = await send('POST', '/api/directory/invitations/check', { token });
    if (sent.ok) return sent.reply as unknown as InvitationDetails;
    return { error: (sent.reply.message as string) || (sent.reply.error as string) || 'This invitation link is not valid.' };
  } catch {
    return { error: 'Network error. Please try again.' };
  }
}

export function acceptInvitation(token: string, password: string, confirmPassword: string) {
  return send('POST', '/api/directory/invitations/accept', { token, password, confirmPassword });
}

function trimmed(p: PersonFields): PersonFields {
  return { email: p.email.trim().toLowerCase(), firstName: p.firstName.trim(), lastName: p.lastName.trim(), jobTitle: p.jobTitle.trim() };
}

/** A person's picture: the stored avatar, else the picture address they came with, else none. */
export function avatarSource(p: { avatarStorageKey: string | null; avatarUrl: string | null }): string | null {
  return p.avatarStorageKey ? resolveUrl(`/api/settings/account/profile/avatar/${p.avatarStorageKey}`) : p.avatarUrl;
}

export const organisationLogo = (key: string) => resolveUrl(`/api/organisations/image/${key}`);
