import { redirect } from '@sveltejs/kit';
import type { PageLoad } from './$types';

// Progress claims are not built yet: the contract opens on its details.
export const load: PageLoad = ({ params }) => {
  redirect(307, `/${params.organisationId}/${params.projectId}/contracts/${params.contractId}/contractdetails`);
};
