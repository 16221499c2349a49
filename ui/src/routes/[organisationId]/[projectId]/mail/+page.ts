import { inboxLoad } from '$lib/documents/mail/loaders';
import type { PageLoad } from './$types';

// The mail section opens on the inbox.
export const load: PageLoad = inboxLoad;
