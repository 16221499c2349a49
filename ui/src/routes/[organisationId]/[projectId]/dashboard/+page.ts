import { requireProject } from '$lib/context/layouts';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ parent }) => requireProject(await parent());
