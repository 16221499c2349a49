// Every address of the account settings and the calls its pages make.
import { apiFetch } from '$lib/api/client';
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

/** What the personal documents page loads. */
export const PERSONAL_DOCUMENTS_PAGE = '/api/settings/account/personal-documents';

/** A personal document's bytes, for its owner. */
export const personalDocumentDownload = (id: string) => `${PERSONAL_DOCUMENTS_PAGE}/${encodeURIComponent(id)}/download`;

/** Why a personal upload stopped, in the words its toast uses. */
export class PersonalUploadError extends Error {}

/**
 * Stores one file of the person and records it: a signed address for its key, the bytes sent there, then
 * the record. Answers the record; throws a PersonalUploadError naming the step that failed.
 */
export async function uploadPersonalDocument(file: File, record: { fileKey: string; displayName: string; category: string }): Promise<Record<string, unknown>> {
  const address = await send('POST', '/api/files/personal-presigned-url', { key: record.fileKey, contentType: file.type || null });
  const url = address.ok ? (address.reply.url as string | undefined) : undefined;
  if (!url) throw new PersonalUploadError('Failed to get upload URL');
  let stored = false;
  try {
    const res = await apiFetch(url, { method: 'PUT', body: file, headers: { 'Content-Type': file.type || 'application/octet-stream' } });
    stored = res.ok;
  } catch {
    stored = false;
  }
  if (!stored) throw new PersonalUploadError('Upload to storage failed');
  const saved = await send('POST', PERSONAL_DOCUMENTS_PAGE, {
    fileKey: record.fileKey,
    fileName: file.name,
    displayName: record.displayName,
    fileSize: file.size,
    mimeType: file.type || null,
    category: record.category,
  });
  if (!saved.ok || !saved.reply.document) throw new PersonalUploadError('Failed to save document record');
  return saved.reply.document as Record<string, unknown>;
}

export const deletePersonalDocument = (id: string): Promise<Sent> => send('DELETE', `${PERSONAL_DOCUMENTS_PAGE}/${encodeURIComponent(id)}`);
