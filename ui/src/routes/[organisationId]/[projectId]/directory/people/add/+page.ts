import { fetchNativeData } from '$lib/api/native-data';
import { projectDirectoryPath, type Candidate, type PermissionTemplate } from '$lib/directory/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ users: Candidate[]; permissionTemplates: PermissionTemplate[] }>(
    `${projectDirectoryPath(params.organisationId, params.projectId)}/people/add`,
  );
