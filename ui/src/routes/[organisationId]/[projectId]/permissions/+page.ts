import { fetchNativeData } from '$lib/api/native-data';
import { permissionsPagePath } from '$lib/permissions/api';
import type { PermissionsPageData } from '$lib/permissions/templates';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const reply = await fetchNativeData<{ templates: PermissionsPageData['templates']; rows: PermissionsPageData['rows']; projectUsers: PermissionsPageData['users'] }>(
    permissionsPagePath(params.organisationId, params.projectId),
  );
  return { permissionsPage: { templates: reply.templates, rows: reply.rows, users: reply.projectUsers } };
};
