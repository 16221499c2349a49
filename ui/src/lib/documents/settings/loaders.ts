// The load function of both copies of the document settings page; the route files only hand it over.
import { toolPageLoader } from '$lib/shared/tool-loader';
import { settingsAddresses } from './api';
import type { CatalogueEntry, CatalogueKind } from './settings';

interface Reply extends Record<string, unknown> {
  documentTypes?: CatalogueEntry[];
  documentStatuses?: CatalogueEntry[];
  documentDisciplines?: CatalogueEntry[];
  orgDocumentTypes?: CatalogueEntry[];
  orgDocumentStatuses?: CatalogueEntry[];
  orgDocumentDisciplines?: CatalogueEntry[];
  canManage?: boolean;
  archived?: boolean;
}

export interface DocumentSettingsData {
  /** The place's own entries of each catalogue. */
  own: Record<CatalogueKind, CatalogueEntry[]>;
  /** On a project: the organisation's entries with their switches. */
  organisation: Record<CatalogueKind, CatalogueEntry[]>;
  canManage: boolean;
}

export const documentSettingsLoad = toolPageLoader(
  (scope) => (scope.projectId ? settingsAddresses.project(scope.organisationId, scope.projectId) : settingsAddresses.organisation(scope.organisationId)),
  (reply: Reply): DocumentSettingsData => ({
    own: { types: reply.documentTypes ?? [], statuses: reply.documentStatuses ?? [], disciplines: reply.documentDisciplines ?? [] },
    organisation: { types: reply.orgDocumentTypes ?? [], statuses: reply.orgDocumentStatuses ?? [], disciplines: reply.orgDocumentDisciplines ?? [] },
    canManage: !!reply.canManage,
  }),
);
