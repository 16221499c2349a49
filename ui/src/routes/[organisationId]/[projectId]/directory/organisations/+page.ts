import { fetchNativeData } from '$lib/api/native-data';
import { projectDirectoryPath, type MemberOrganisation } from '$lib/directory/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ organisations: MemberOrganisation[] }>(`${projectDirectoryPath(params.organisationId, params.projectId)}/organisations`);
