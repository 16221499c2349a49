// Every address of the context pages (add organisation, add project, onboarding, search, messages to us)
// and the calls they make. Components call these; none builds an address itself.
import { getJson, send, type Sent } from '$lib/api/send';

const enc = encodeURIComponent;

/** What the add-project page loads for an organisation (or the user's first one). */
export const addProjectDataPath = (organisationId: string) => `/api/add-project/data?${new URLSearchParams({ organisationId })}`;
/** What the onboarding page loads. */
export const ONBOARDING_PAGE = '/api/onboarding/layout';

export const createProject = (body: { name: string; organisationId: string; projectValue: string | null }): Promise<Sent> => send('POST', '/api/add-project', body);
export const saveProjectDetails = (projectId: string, body: object): Promise<Sent> => send('POST', `/api/projects/${enc(projectId)}/settings/info`, body);
export const activateProjectTemplates = (projectId: string, organisationId: string): Promise<Sent> =>
  send('POST', `/api/projects/${enc(projectId)}/activate-templates`, { organisationId });

export const saveOnboardingProfile = (fields: object): Promise<Sent> => send('POST', '/api/onboarding/profile', fields);
export const uploadAvatar = (form: FormData): Promise<Sent> => send('POST', '/api/settings/account/profile/avatar', form);
export const deleteAvatar = (): Promise<Sent> => send('DELETE', '/api/settings/account/profile/avatar');

export const verifyBusinessNumber = (countryCode: string, identifier: string, nameForComparison: string): Promise<Sent> =>
  send('POST', '/api/business-verify', { countryCode, identifier, nameForComparison });
/** Organisations already registered under this name or business number. */
export const findOrganisations = <T>(name: string, businessNumber: string) =>
  getJson<{ organisations?: T[] }>(`/api/organisations/search?${new URLSearchParams({ name, businessNumber })}`);
export const askToJoin = (organisationId: string): Promise<Sent> => send('POST', `/api/organisations/${enc(organisationId)}/join`);
export const createOrganisation = (body: object): Promise<Sent> => send('POST', '/api/organisations', body);
export const uploadOrganisationLogo = (organisationId: string, form: FormData): Promise<Sent> =>
  send('POST', `/api/organisations/image?${new URLSearchParams({ organisationId })}`, form);

/** The search across the organisation (and the project when given). */
export const searchEverything = <T>(q: string, organisationId: string, projectId: string | undefined, signal: AbortSignal) => {
  const params = new URLSearchParams({ q, organisationId });
  if (projectId) params.set('projectId', projectId);
  return getJson<{ results?: Record<string, T[]> }>(`/api/search?${params}`, signal);
};

/** Where support requests, feedback and referrals are sent. */
export const MESSAGE_PATHS = { support: '/api/support', feedback: '/api/feedback', referral: '/api/referandearn' } as const;
export const sendMessage = (kind: keyof typeof MESSAGE_PATHS, body: { email: string; subject: string; message: string }): Promise<Sent> =>
  send('POST', MESSAGE_PATHS[kind], body);
