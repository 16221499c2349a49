import { fetchNativeData } from '$lib/api/native-data';
import type { PermissionsPageData } from '$lib/permissions/templates';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const reply = await fetchNativeData<Omit<PermissionsPageData, 'users'> & { users: PermissionsPageData['users'] }>(
    `/api/organisation/${encodeURIComponent(params.organisationId)}/permissions`,
  );
  return { permissionsPage: { templates: reply.templates, rows: reply.rows, users: reply.users } };
};
