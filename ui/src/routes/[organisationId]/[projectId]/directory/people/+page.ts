import { fetchNativeData } from '$lib/api/native-data';
import { projectDirectoryPath, type ProjectPeople } from '$lib/directory/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<ProjectPeople>(`${projectDirectoryPath(params.organisationId, params.projectId)}/people`);
