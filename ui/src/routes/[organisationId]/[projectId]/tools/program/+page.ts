import { programToolsLoad } from '$lib/commercial/program/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = programToolsLoad;
