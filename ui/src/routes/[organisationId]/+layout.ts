import { LAYOUT_DEPENDENCY, loadOrganisationLayout } from '$lib/context/layouts';
import type { LayoutLoad } from './$types';

export const load: LayoutLoad = async ({ params, depends }) => {
  depends(LAYOUT_DEPENDENCY);
  return loadOrganisationLayout(params.organisationId);
};
