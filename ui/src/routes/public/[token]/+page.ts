import { publicLinkLoad } from '$lib/documents/register/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = (event) => publicLinkLoad(event);
