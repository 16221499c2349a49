import { transmittalsLoad } from '$lib/documents/transmittals/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = transmittalsLoad;
