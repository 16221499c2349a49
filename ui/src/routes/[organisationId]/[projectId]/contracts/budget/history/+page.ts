import { historyLoad } from '$lib/commercial/budget/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = historyLoad;
