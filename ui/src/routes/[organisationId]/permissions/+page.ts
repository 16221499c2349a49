import { fetchNativeData } from '$lib/api/native-data';
import { permissionsPagePath } from '$lib/permissions/api';
import type { PermissionsPageData } from '$lib/permissions/templates';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const reply = await fetchNativeData<Omit<PermissionsPageData, 'users'> & { users: PermissionsPageData['users'] }>(
    permissionsPagePath(params.organisationId),
  );
  return { permissionsPage: { templates: reply.templates, rows: reply.rows, users: reply.users } };
};
