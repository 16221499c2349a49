import { redirect } from '@sveltejs/kit';
import type { PageLoad } from './$types';

// A contract opens on its progress claims.
export const load: PageLoad = ({ params }) => {
  redirect(307, `/${params.organisationId}/${params.projectId}/contracts/${params.contractId}/progressclaims`);
};
