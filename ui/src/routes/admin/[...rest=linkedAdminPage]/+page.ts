import { unbuiltPageLoader } from '$lib/context/unbuilt';
import type { PageLoad } from './$types';

export const load: PageLoad = unbuiltPageLoader('admin', '/admin');
