import { fetchNativeData } from '$lib/api/native-data';
import { groupsPath, type DistributionGroup } from '$lib/directory/groups';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ groups: DistributionGroup[]; canManage: boolean }>(groupsPath(params.organisationId, params.projectId));
