import { programScreenLoad } from '$lib/commercial/program/screen/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = programScreenLoad;
