import { toolPageLoader } from '$lib/shared/tool-loader';
import type { OrganisationPeople } from '$lib/shared/people';
import { templatesPath } from './api';
import type { WorkflowTemplate } from './workflows';

/** The workflow templates of the organisation, or of the project with the organisation's. */
export const templatesLoad = toolPageLoader(
  (scope) => templatesPath(scope.organisationId, scope.projectId),
  (reply: { data?: WorkflowTemplate[]; people?: OrganisationPeople[]; canManage?: boolean }) => ({
    templates: reply.data ?? [], people: reply.people ?? [], canManage: !!reply.canManage,
  }),
);
