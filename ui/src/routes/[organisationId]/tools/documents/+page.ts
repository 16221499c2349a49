import { documentSettingsLoad } from '$lib/documents/settings/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = documentSettingsLoad;
