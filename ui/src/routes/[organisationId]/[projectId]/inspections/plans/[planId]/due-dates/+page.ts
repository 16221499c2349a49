import { dueDatesLoad } from '$lib/site/inspections/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = dueDatesLoad;
