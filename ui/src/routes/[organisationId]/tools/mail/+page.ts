import { mailSettingsLoad } from '$lib/documents/mail/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = mailSettingsLoad;
