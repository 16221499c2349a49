import { LAYOUT_DEPENDENCY, loadProjectLayout } from '$lib/context/layouts';
import type { LayoutLoad } from './$types';

export const load: LayoutLoad = async ({ params, depends }) => {
  depends(LAYOUT_DEPENDENCY);
  return loadProjectLayout(params.organisationId, params.projectId);
};
