import { fetchNativeData } from '$lib/api/native-data';
import type { PreferencesData } from '$lib/settings/preferences';
import type { PageLoad } from './$types';

export const load: PageLoad = async () => fetchNativeData<PreferencesData & Record<string, unknown>>('/api/settings/account/preferences');
