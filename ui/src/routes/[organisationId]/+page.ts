import { requireOrganisation } from '$lib/context/layouts';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ parent }) => requireOrganisation(await parent());
