import { fetchNativeData } from '$lib/api/native-data';
import { PREFERENCES_PAGE } from '$lib/settings/api';
import type { PreferencesData } from '$lib/settings/preferences';
import type { PageLoad } from './$types';

export const load: PageLoad = async () => fetchNativeData<PreferencesData & Record<string, unknown>>(PREFERENCES_PAGE);
