// Every address of the account settings and the calls its pages make.
import { getJson, send, type Sent } from '$lib/api/send';
import type { NotificationChoices } from './notification-catalogue';
import type { CommunicationForm } from './preferences';

/** What the preferences page loads. */
export const PREFERENCES_PAGE = '/api/settings/account/preferences';

const PREFERENCES = '/api/settings/preferences';
const NOTIFICATIONS = `${PREFERENCES}/notification-preferences`;

/** The stored notification choices; null when they cannot be read. */
export const loadNotificationChoices = () => getJson<{ notificationPreferences?: NotificationChoices }>(NOTIFICATIONS);

/** Switches one event of one module on or off. */
export const saveNotificationChoice = (category: string, event: string, on: boolean): Promise<Sent> =>
  send('PATCH', NOTIFICATIONS, { [category]: { [event]: on } });

export const saveLanguage = (language: string): Promise<Sent> => send('POST', `${PREFERENCES}/language`, { language });

export const saveTimeZone = (timezone: string): Promise<Sent> => send('POST', '/api/settings/timezone', { timezone });

/** The five e-mail subscriptions, sent together. */
export const saveCommunication = (form: CommunicationForm): Promise<Sent> => send('POST', `${PREFERENCES}/communication`, { ...form });

/** What the profile page loads. */
export const PROFILE_PAGE = '/api/settings/account/profile';

export const saveProfile = (body: Record<string, string>): Promise<Sent> => send('POST', '/api/settings/profile', body);
/** The picture is the one onboarding sets. */
export { deleteAvatar, uploadAvatar } from '$lib/context/api';

/** Mails a one-time link to the new address; the address changes when it is opened. */
export const requestEmailChange = (email: string): Promise<Sent> => send('POST', '/api/auth/change-email', { email });
export const confirmEmailChange = (token: string): Promise<Sent> => send('POST', '/api/auth/change-email/verify', { token });

export const leaveOrganisation = (organisationId: string): Promise<Sent> =>
  send('POST', '/api/settings/profile/organisation/leave', { organisationId });
export const deleteAccount = (): Promise<Sent> => send('DELETE', '/api/settings/account/delete');

export interface FoundOrganisation {
  id: string;
  name: string;
  description?: string | null;
  businessNumber?: string | null;
  address?: { city?: string | null; state?: string | null; country?: string | null } | null;
}
/** Organisations matching the search; each term is trimmed and sent only when not blank. */
export function searchOrganisations(terms: { name: string; businessNumber: string; country: string }) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(terms)) if (value.trim()) params.set(key, value.trim());
  return getJson<{ organisations?: FoundOrganisation[] }>(`/api/organisations/search?${params}`);
}

export interface Application {
  id: string;
  organisationName: string;
  status: string;
  message?: string | null;
  adminResponse?: string | null;
  dateCreated: string;
  dateReviewed?: string | null;
}
export const loadApplications = () => getJson<{ applications?: Application[] }>('/api/user/applications');
/** Asks to join; a message of spaces only is left out. */
export const applyToJoin = (organisationId: string, message: string): Promise<Sent> =>
  send('POST', '/api/organisations/join', message.trim() ? { organisationId, message: message.trim() } : { organisationId });
export const revokeApplication = (applicationId: string): Promise<Sent> => send('POST', '/api/user/applications/revoke', { applicationId });
