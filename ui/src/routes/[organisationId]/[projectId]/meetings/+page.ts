import { registerLoad } from '$lib/documents/meetings/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = registerLoad;
