import { fetchNativeData } from '$lib/api/native-data';
import { PROFILE_PAGE } from '$lib/settings/api';
import type { ProfileData } from '$lib/settings/profile';
import type { PageLoad } from './$types';

export const load: PageLoad = async () => fetchNativeData<ProfileData & Record<string, unknown>>(PROFILE_PAGE);
