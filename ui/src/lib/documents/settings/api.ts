// Every address of the document settings pages and every call they make.
import type { Sent } from '$lib/api/send';
import type { ActivationTarget } from '$lib/permissions/activation';
import { sendChange, sendForm, type FormOutcome } from '$lib/shared/send-change';
import { CATALOGUES, catalogueMessages, entryBody, type CatalogueKind, type StatusStyle } from './settings';

const enc = encodeURIComponent;

/** What the pages load: the organisation's tool data, or the project's document templates. */
export const settingsAddresses = {
  organisation: (organisationId: string) => `/api/organisation/${enc(organisationId)}/tools`,
  project: (organisationId: string, projectId: string) => `/api/project/${enc(organisationId)}/${enc(projectId)}/tools/document-templates`,
};

/** The settings page of documents, for links. */
export const settingsPage = (organisationId: string, projectId?: string) =>
  projectId ? `/${organisationId}/${projectId}/tools/documents` : `/${organisationId}/tools/documents`;

export type EntryFields = { name: string; description: string; style: StatusStyle };

/** The calls on one catalogue, for an organisation or one of its projects. */
export function catalogueCalls(kind: CatalogueKind, place: { organisationId: string; projectId?: string }) {
  const at = `/api/documents/templates/${kind}`;
  const said = catalogueMessages(kind);
  const texts = CATALOGUES[kind];
  const fields = (f: EntryFields) => ({ name: f.name.trim(), description: f.description.trim() || null, ...(kind === 'statuses' ? { documentStatusStyle: f.style } : {}) });
  return {
    add: (f: EntryFields): Promise<FormOutcome> => sendForm('POST', at, entryBody(kind, f, place), said.added, said.addFailed),
    update: (id: string, f: EntryFields): Promise<FormOutcome> => sendForm('PUT', `${at}/${enc(id)}`, fields(f), said.updated, said.updateFailed),
    remove: (id: string): Promise<Sent | null> => sendChange('DELETE', `${at}/${enc(id)}`, undefined, said.deleted, said.deleteFailed),
    /** The organisation's defaults, or the project's own. */
    defaults: (): Promise<Sent | null> =>
      sendChange(
        'POST',
        place.projectId ? `/api/projects/${enc(place.projectId)}/documents/templates/${texts.catalogue}/defaults` : `/api/documents/templates/${texts.catalogue}/defaults`,
        { organisationId: place.organisationId },
        said.defaults,
        said.defaultsFailed,
      ),
    /** Switching the organisation's entries on and off for the project. */
    activation: (projectId: string): ActivationTarget => ({
      path: `/api/documents/${texts.catalogue}/activate`,
      idField: texts.idField,
      projectId,
      kind: texts.kind,
      kindPlural: texts.plural,
    }),
  };
}

/** Switches every organisation entry of the three catalogues on for the project. */
export async function activateOrganisationTemplates(organisationId: string, projectId: string): Promise<boolean> {
  const sent = await sendChange('POST', `/api/projects/${enc(projectId)}/activate-templates/documents`, { organisationId },
    'Document settings activated for this project', 'Failed to activate documents settings');
  return sent !== null;
}

