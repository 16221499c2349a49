// Every address of the organisation and project settings and of the review of applications, and the
// calls their pages make. Components call these; none builds an address itself.
import { getJson, send, type Sent } from '$lib/api/send';
import type { Admin, Member, OrganisationSettingsData } from './settings';

const enc = encodeURIComponent;
const query = (params: Record<string, string>) => new URLSearchParams(params).toString();

export const organisationSettingsPath = (organisationId: string) => `/api/organisation/${enc(organisationId)}/settings`;
export const projectSettingsPath = (organisationId: string, projectId: string) =>
  `/api/project/${enc(organisationId)}/${enc(projectId)}/settings`;
export const applicationsPath = (organisationId: string) => `/api/organisation/${enc(organisationId)}/user-applications`;

export const organisationCalls = (organisationId: string) => ({
  settings: () => getJson<OrganisationSettingsData>(organisationSettingsPath(organisationId)),
  infoPath: `/api/organisations/${enc(organisationId)}/settings/info`,
  officePath: `/api/organisations/${enc(organisationId)}/settings/address`,
  saveMailPrefix: (mailPrefix: string | null): Promise<Sent> =>
    send('PUT', `/api/organisations/${enc(organisationId)}/mail-prefix`, { mailPrefix }),
  admins: () => getJson<{ admins: Admin[] }>(`/api/organisations/admins?${query({ organisationId })}`),
  members: () => getJson<{ users: Member[] }>(`/api/organisations/users?${query({ organisationId })}`),
  addAdmin: (organisationUserId: string): Promise<Sent> => send('POST', '/api/organisations/admins', { organisationId, organisationUserId }),
  removeAdmin: (adminId: string): Promise<Sent> => send('DELETE', `/api/organisations/admins?${query({ adminId })}`),
});

export const projectCalls = (organisationId: string, projectId: string) => ({
  infoPath: `/api/projects/${enc(projectId)}/settings/info`,
  addressPath: `/api/projects/${enc(projectId)}/settings/address`,
  admins: () => getJson<{ projectAdmins: Admin[]; organisationAdmins: Admin[] }>(`/api/projects/admins?${query({ projectId })}`),
  members: () => getJson<{ users: Member[] }>(`/api/organisations/users?${query({ organisationId })}`),
  addAdmin: (organisationUserId: string): Promise<Sent> => send('POST', '/api/projects/admins', { projectId, organisationUserId }),
  removeAdmin: (adminId: string): Promise<Sent> => send('DELETE', `/api/projects/admins?${query({ adminId })}`),
  archive: (): Promise<Sent> => send('POST', `/api/projects/${enc(projectId)}/archive`),
});

export const applicationCalls = (organisationId: string) => ({
  approve: (body: { applicationId: string; permissionTemplateId?: string; adminResponse?: string }): Promise<Sent> =>
    send('POST', `/api/organisations/${enc(organisationId)}/user-applications/approve`, body),
  reject: (body: { applicationId: string; adminResponse?: string }): Promise<Sent> =>
    send('POST', `/api/organisations/${enc(organisationId)}/user-applications/reject`, body),
});
