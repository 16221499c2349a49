import { applicationsLoader } from '$lib/context/settings/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = applicationsLoader;
