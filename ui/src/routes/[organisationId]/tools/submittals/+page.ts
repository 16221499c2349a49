import { templatesLoad } from '$lib/documents/workflows/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = templatesLoad;
