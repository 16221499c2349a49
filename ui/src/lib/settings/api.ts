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
