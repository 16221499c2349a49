// Every address of the meetings module and every call its pages make. Components call these; none
// builds an address itself.
import { downloadFile } from '$lib/api/files';
import { send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
import type { AttachmentReference } from '$lib/shared/files/references';
import { sendChange, sendForm } from '$lib/shared/send-change';
import type { ItemStatus, Priority } from './meetings';

const enc = encodeURIComponent;

/** The project's meetings: the register (GET) and where a new meeting is sent (POST). */
export const meetingsPath = (organisationId: string, projectId: string) => `/api/meetings/${enc(organisationId)}/${enc(projectId)}`;
/** One meeting. */
export const meetingPath = (organisationId: string, projectId: string, meetingId: string) => `${meetingsPath(organisationId, projectId)}/${enc(meetingId)}`;

/** What the pages load. */
export const pageAddresses = {
  register: meetingsPath,
  actions: (organisationId: string, projectId: string) => `${meetingsPath(organisationId, projectId)}/actions`,
  create: (organisationId: string, projectId: string) => `${meetingsPath(organisationId, projectId)}/create`,
  meeting: (organisationId: string, projectId: string, meetingId: string) => `${meetingPath(organisationId, projectId, meetingId)}/page-data`,
};

/** Where meeting types and their templates live, for an organisation or for one project. */
export function typeAddresses(organisationId: string, projectId?: string) {
  const o = enc(organisationId);
  if (!projectId) {
    const types = `/api/organisation/${o}/tools/meetings/meeting-types`;
    return { list: types, types, template: (id: string) => `/api/organisation/${o}/tools/meetings/${enc(id)}/template`, page: `/${organisationId}/tools/meetings` };
  }
  const p = enc(projectId);
  return {
    list: `/api/project/${o}/${p}/tools/meetings`,
    types: `/api/projects/${p}/meetings/settings/meeting-types`,
    template: (id: string) => `/api/projects/${p}/meetings/templates/${enc(id)}`,
    page: `/${organisationId}/${projectId}/tools/meetings`,
  };
}

/** The calls on meeting types and their templates. */
export function meetingTypeCalls(organisationId: string, projectId?: string) {
  const at = typeAddresses(organisationId, projectId);
  type TypeFields = { name: string; prefix: string | null; description: string | null };
  return {
    /** The activation address of the organisation's types on a project. */
    activationPath: `${at.types}/activate`,
    /** The page that lists the types. */
    page: at.page,
    create: (fields: TypeFields) => sendChange('POST', at.types, fields, 'Meeting type created', 'Failed to create meeting type'),
    remove: (id: string) => sendChange('DELETE', `${at.types}/${enc(id)}`, undefined, 'Meeting type deleted', 'Failed to delete meeting type'),
    update: (id: string, fields: TypeFields): Promise<Sent> => send('PUT', `${at.types}/${enc(id)}`, fields),
    createTemplate: (id: string, name: string): Promise<Sent> => send('POST', at.template(id), { name }),
    updateTemplate: (id: string, body: object): Promise<Sent> => send('PATCH', at.template(id), body),
  };
}

/** Stores a file of the project and answers the reference that attaches it. */
export async function storeFile(file: File, organisationId: string, projectId: string): Promise<{ referenceType: 'file'; referenceId: string }> {
  const stored = await uploadFile(file, `projects/${projectId}/meetings/`, { organisationId, projectId });
  return { referenceType: 'file', referenceId: stored.documentId };
}

/** The body naming a picked reference. */
export function referenceBody(r: AttachmentReference): Record<string, unknown> {
  return { referenceType: r.referenceType, referenceId: r.referenceId, fileName: r.fileName, fileSize: r.fileSize ?? null,
    contentType: r.contentType ?? null, fileKey: r.fileKey ?? r.storageKey ?? null };
}

/** A new meeting (the form with its attendees and items): the reply's `data.id` names it; refused fields come back. */
export const createMeeting = (organisationId: string, projectId: string, body: object) =>
  sendForm('POST', meetingsPath(organisationId, projectId), body, 'Meeting created', 'Failed to save meeting');

/** Deletes a meeting without a message (the register reports a batch at once). */
export const deleteMeeting = (organisationId: string, projectId: string, meetingId: string): Promise<Sent> =>
  send('DELETE', meetingPath(organisationId, projectId, meetingId));

export interface ItemFields {
  sectionId: string | null;
  description: string;
  responsibility: string | null;
  responsibilityUserId: string | null;
  dueDate: string | null;
  priority: Priority | null;
  sortOrder: string;
}

/** The calls on one saved meeting, its items, comments and attachments; each reports itself in a toast. */
export function meetingCalls(organisationId: string, projectId: string, meetingId: string) {
  const base = meetingPath(organisationId, projectId, meetingId);
  const item = (itemId: string) => `${base}/items/${enc(itemId)}`;
  return {
    /** Saves the form and attendees; refused fields come back. */
    save: (body: object) => sendForm('PATCH', base, body, 'Meeting saved', 'Failed to save meeting'),
    issue: () => sendChange('PATCH', base, { status: 'minutes' }, 'Minutes issued', 'Failed to issue minutes'),
    followUp: () => sendChange('POST', `${base}/follow-up`, {}, 'Follow-up meeting created', 'Failed to create follow-up'),
    remove: () => sendChange('DELETE', base, undefined, 'Meeting deleted', 'Failed to delete meeting'),
    downloadCalendar: (fileName: string) => downloadFile(`${base}/ics`, fileName),

    addItem: (fields: ItemFields) => sendChange('POST', `${base}/items`, fields, 'Item added', 'Failed to add item'),
    setItemStatus: (itemId: string, status: ItemStatus) => sendChange('PATCH', `${base}/items`, { itemId, status }, 'Item updated', 'Failed to update item'),
    removeItem: (itemId: string) => sendChange('DELETE', `${base}/items`, { itemId }, 'Item removed', 'Failed to delete item'),
    addComment: (itemId: string, content: string, files: object[]) =>
      sendChange('POST', `${item(itemId)}/comments`, { content, files }, 'Comment added', 'Failed to add comment'),
    removeComment: (itemId: string, commentId: string) => sendChange('DELETE', `${item(itemId)}/comments`, { commentId }, 'Comment deleted', 'Failed to delete comment'),
    attachToItem: (itemId: string, reference: object) => sendChange('POST', `${item(itemId)}/attachments`, reference, 'File uploaded', 'Failed to add attachment'),
    removeItemAttachment: (itemId: string, attachmentId: string) =>
      sendChange('DELETE', `${item(itemId)}/attachments`, { attachmentId }, 'Attachment removed', 'Failed to delete attachment'),

    /** A meeting attachment: a stored file or a picked reference; `kind` "attendance" for an attendance sheet. */
    attach: (reference: object, success: string, failure: string, kind?: 'attendance') =>
      sendChange('POST', `${base}/attachments`, kind ? { ...reference, kind } : reference, success, failure),
    addSignInPhoto: (reference: object) => sendChange('POST', `${base}/sign-in-photos`, reference, 'Sign-in photo uploaded', 'Failed to upload photo'),
    setCarryForward: (attachmentId: string, carryForward: boolean) =>
      sendChange('PATCH', `${base}/attachments`, { attachmentId, carryForward }, null, 'Failed to update attachment'),
    removeAttachment: (attachmentId: string) => sendChange('DELETE', `${base}/attachments`, { attachmentId }, 'Attachment removed', 'Failed to delete attachment'),
    removeSignInPhoto: (attachmentId: string) => sendChange('DELETE', `${base}/sign-in-photos`, { attachmentId }, 'Photo removed', 'Failed to delete photo'),
  };
}

export type MeetingCalls = ReturnType<typeof meetingCalls>;
