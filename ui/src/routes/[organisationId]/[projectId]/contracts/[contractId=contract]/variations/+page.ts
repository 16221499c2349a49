import { variationsLoad } from '$lib/commercial/claims/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = variationsLoad;
