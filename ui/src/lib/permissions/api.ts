// Every address of the permissions pages and the calls they make.
import { getJson, send, type Sent } from '$lib/api/send';
import type { Scope } from './codes';
import type { CatalogueEntry } from './templates';

const enc = encodeURIComponent;
const template = (id: string) => `/api/permissions/template/${enc(id)}`;

/** What the permissions page of an organisation, or of one of its projects, loads. */
export const permissionsPagePath = (organisationId: string, projectId?: string) =>
  projectId ? `/api/project/${enc(organisationId)}/${enc(projectId)}/permissions` : `/api/organisation/${enc(organisationId)}/permissions`;

/** The permissions a template of this scope can hold. */
export const loadCatalogue = (scope: Scope) => getJson<{ permissions: CatalogueEntry[] }>(`/api/permissions/${scope}`);
/** The permissions a template holds. */
export const loadTemplatePermissions = (id: string) =>
  getJson<{ templatePermissions: { permissionId: string; value: boolean }[] }>(`${template(id)}/permissions`);

export const createTemplate = (scope: Scope, body: object): Promise<Sent> => send('POST', `/api/permissions/template/${scope}`, body);
export const updateTemplate = (id: string, body: object): Promise<Sent> => send('PUT', template(id), body);
export const renameTemplate = (id: string, name: string): Promise<Sent> => send('PATCH', template(id), { name });
export const deleteTemplate = (id: string): Promise<Sent> => send('DELETE', template(id));

/** Gives a member of the project (by user) or of the organisation (by organisation user) a template; null takes it away. */
export const assignProjectTemplate = (userId: string, templateId: string | null, projectId: string | null): Promise<Sent> =>
  send('PUT', '/api/permissions/project/user-template', { userId, templateId, projectId });
export const assignOrganisationTemplate = (organisationUserId: string | null | undefined, templateId: string | null, organisationId: string): Promise<Sent> =>
  send('PUT', '/api/permissions/organisation/user-template', { organisationUserId, templateId, organisationId });
