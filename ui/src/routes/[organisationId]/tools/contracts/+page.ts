import { organisationToolsLoad } from '$lib/commercial/contracts/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = organisationToolsLoad;
