// Every address of the document register and every call its pages make. Components call these; none
// builds an address itself.
import { apiFetch } from '$lib/api/client';
import { getJson, send, type Sent } from '$lib/api/send';
import { registerKey } from '$lib/shared/files/keys';
import { sendFile, type StoredFile, type UploadProgress } from '$lib/shared/files/transport';
import { deleteStoredObject } from '$lib/shared/files/upload';
import { downloadPosted } from '$lib/shared/files/download';
import type { EditableFields, ExtractedFields, LearnedPatterns } from './register';
import { registerBody } from './register';
import type { LinkDays } from './sharing';

const enc = encodeURIComponent;

const projectBase = (organisationId: string, projectId: string) => `/api/project/${enc(organisationId)}/${enc(projectId)}/documents`;

/** What the pages load. */
export const pageAddresses = {
  register: (o: string, p: string) => `${projectBase(o, p)}/register`,
  temp: (o: string, p: string) => `${projectBase(o, p)}/temp`,
  upload: (o: string, p: string) => `${projectBase(o, p)}/upload`,
  document: (o: string, p: string, documentId: string) => `${projectBase(o, p)}/${enc(documentId)}`,
};

/** The pages of the register, for links. */
export const registerPages = (organisationId: string, projectId: string) => {
  const root = `/${organisationId}/${projectId}/documents`;
  return {
    register: `${root}/register`,
    temp: `${root}/temp`,
    upload: `${root}/upload`,
    document: (documentId: string) => `${root}/${documentId}`,
    /** The compose page of project mail with these register entries attached. */
    transmit: (registerIds: string[]) => `/${organisationId}/${projectId}/mail/create?documents=${encodeURIComponent(registerIds.join(','))}`,
  };
};

/** Stores a file of the batch under `documents/{item id}-{sanitised name}`. */
export function storeDocumentFile(
  file: File,
  itemId: string,
  owner: { organisationId: string; projectId: string },
  onProgress: (p: UploadProgress) => void,
  signal: AbortSignal,
): Promise<StoredFile> {
  return sendFile(file, { key: registerKey(itemId, file.name), organisationId: owner.organisationId, projectId: owner.projectId, onProgress, signal });
}

/** Removes a stored file of the batch (its object and its record, with the register entry). */
export function removeStoredFile(itemId: string, fileName: string): Promise<void> {
  return deleteStoredObject(registerKey(itemId, fileName));
}

export interface NewEntry {
  documentId: string;
  documentNumber: string;
  title: string;
  revision: string;
  discipline?: string;
  disciplineId?: string | null;
  typeId?: string | null;
  statusId?: string | null;
  authorOrganisationId?: string | null;
  notes?: string;
  revisionDate?: string | null;
  registered?: boolean;
  organisationId: string;
}

/** A register entry for a stored file: temporary unless `registered`. */
export const createEntry = (entry: NewEntry): Promise<Sent> => send('POST', '/api/documents/register/create', entry);

/** Saves the editable fields of one document. */
export const saveEntry = (documentId: string, fields: EditableFields): Promise<Sent> => send('POST', '/api/documents/register', registerBody(documentId, fields));

export const registerDocuments = (documentIds: string[]): Promise<Sent> => send('POST', '/api/documents/register-status', { documentIds });
export const parkDocuments = (documentIds: string[]): Promise<Sent> => send('POST', '/api/documents/temp-status', { documentIds });
/** Sets the given fields on every document; empty fields keep each document's value. */
export function bulkUpdate(documentIds: string[], fields: Record<string, string>): Promise<Sent> {
  const given = Object.fromEntries(Object.entries(fields).filter(([, v]) => v.trim() !== ''));
  return send('POST', '/api/documents/bulk-update', { documentIds, ...given });
}
export const markObsolete = (documentIds: string[]): Promise<Sent> => send('POST', '/api/documents/mark-obsolete', { documentIds });
export const deleteDocument = (documentId: string): Promise<Sent> => send('DELETE', `/api/documents/${enc(documentId)}`);

export interface NumberMatch {
  id: string;
  documentNumber: string;
  title: string;
  revision: string;
  revisionDate: string | null;
  disciplineName: string | null;
  statusName: string | null;
  authorOrganisationName: string;
}

/** The latest registered document of each number, or null. */
export async function findByNumber(projectId: string, documentNumbers: string[]): Promise<Record<string, NumberMatch | null> | null> {
  const sent = await send('POST', '/api/documents/find-by-number', { projectId, documentNumbers });
  return sent.ok ? (sent.reply.results as Record<string, NumberMatch | null>) : null;
}

/** Creates the project's default types, statuses and disciplines; answers which of the three calls worked. */
export async function createProjectDefaults(projectId: string): Promise<boolean[]> {
  const kinds = ['document-types', 'document-statuses', 'document-disciplines'];
  const sent = await Promise.all(kinds.map((k) => send('POST', `/api/projects/${enc(projectId)}/documents/templates/${k}/defaults`, {})));
  return sent.map((s) => s.ok);
}

export interface DocumentDetails {
  id: string;
  documentNumber: string;
  title: string;
  typeId: string | null;
  revision: string;
  revisionDate: string | null;
  statusId: string | null;
  disciplineId: string | null;
  authorOrganisationId: string;
  notes: string;
  fileName: string;
  hasThumbnail: boolean;
}

/** One document's editable fields; a failed read is tried again after a second, three times, then null. */
export async function documentDetails(documentId: string): Promise<DocumentDetails | null> {
  for (let attempt = 0; ; attempt++) {
    const reply = await getJson<{ data: DocumentDetails }>(`/api/documents/${enc(documentId)}`);
    if (reply) return reply.data;
    if (attempt === 3) return null;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

export interface ProcessReply {
  data: ExtractedFields;
  matchedExisting: boolean;
  matchedDocumentNumber: string | null;
  matchedRevision: string | null;
}

/** Reads the register fields from the document's title block (with the batch's learned patterns, when any). Throws on failure; aborts with `signal`. */
export async function processDocument(documentId: string, patterns: LearnedPatterns | null, signal: AbortSignal): Promise<ProcessReply> {
  const res = await apiFetch(`/api/documents/${enc(documentId)}/process`, { method: 'POST', body: JSON.stringify(patterns ? { patterns } : {}), signal });
  const reply = (await res.json().catch(() => null)) as (ProcessReply & { success?: boolean; message?: string }) | null;
  if (!res.ok || reply?.success !== true) throw new Error(reply?.message ?? res.statusText);
  return reply;
}

/** Sets the catalogue entries of one document (type, status, discipline). */
export const updateCatalogueFields = (documentId: string, ids: { typeId?: string; statusId?: string; disciplineId?: string }): Promise<Sent> =>
  send('PATCH', `/api/documents/${enc(documentId)}/update-fields`, ids);

/** The selection's PDFs combined into one, in the selection's order, saved under the service's name. */
export const combineDocuments = (documentIds: string[]): Promise<boolean> =>
  downloadPosted('/api/documents/combinepdfs', { documentIds }, 'combined-documents.pdf');
/** The selection as one ZIP, saved under the service's name. */
export const zipDocuments = (documentIds: string[]): Promise<boolean> => downloadPosted('/api/documents/downloadzip', { documentIds }, 'documents.zip');

/** A new public link to the documents; its `data.token` is shown once. */
export const createPublicLink = (body: { documentIds: string[]; expirationDays: LinkDays; projectId: string; organisationId: string }): Promise<Sent> =>
  send('POST', '/api/documents/public-link', body);

/** What a public link's visitor reaches with its token alone. */
export const publicLink = (token: string) => ({
  page: `/api/public/documents/${enc(token)}`,
  download: (documentId: string) => `/api/files/download?documentId=${enc(documentId)}&token=${enc(token)}`,
  zip: (documentIds: string[], fallbackName: string) => downloadPosted('/api/documents/downloadzip', { documentIds, token }, fallbackName),
});
