import { redirect } from '@sveltejs/kit';
import type { PageLoad } from './$types';

// The documents section opens on the register.
export const load: PageLoad = ({ params }) => {
  redirect(307, `/${params.organisationId}/${params.projectId}/documents/register`);
};
