// Every address of project mail and every call its pages make. Components call these; none builds
// an address itself.
import { send, type Sent } from '$lib/api/send';
import { uploadFile, uploadMailImage } from '$lib/shared/files/upload';
import { toast } from '$lib/shared/toast';
import { sendChange, sendForm } from '$lib/shared/send-change';
import type { ComposeForm } from './mail';

const enc = encodeURIComponent;

/** The mail pages of a project. */
export const mailPagesPath = (organisationId: string, projectId: string) => `/api/project/${enc(organisationId)}/${enc(projectId)}/mail`;

/** What the pages load. */
export const pageAddresses = {
  inbox: (o: string, p: string) => `${mailPagesPath(o, p)}/inbox`,
  drafts: (o: string, p: string) => `${mailPagesPath(o, p)}/drafts`,
  create: (o: string, p: string, query: URLSearchParams) => {
    const kept = new URLSearchParams();
    for (const k of ['edit', 'reply', 'replyAll', 'forward', 'documents', 'subject', 'type']) {
      const v = query.get(k);
      if (v) kept.set(k, v);
    }
    const q = kept.toString();
    return `${mailPagesPath(o, p)}/create${q ? `?${q}` : ''}`;
  },
  mail: (o: string, p: string, id: string) => `${mailPagesPath(o, p)}/${enc(id)}`,
};

/** The page addresses of the app (not the service). */
export const mailLinks = (organisationId: string, projectId: string) => {
  const root = `/${organisationId}/${projectId}/mail`;
  return {
    inbox: `${root}/inbox`,
    sent: `${root}/sent`,
    drafts: `${root}/drafts`,
    mail: (id: string) => `${root}/${id}`,
    compose: (params: Record<string, string> = {}) => {
      const q = new URLSearchParams(params).toString();
      return `${root}/create${q ? `?${q}` : ''}`;
    },
  };
};

/** Sends the compose form (`send`) or keeps it as a draft (`draft`), over the open draft when there is one. */
export function postMail(projectId: string, action: 'send' | 'draft', form: ComposeForm): Promise<Sent> {
  const q = new URLSearchParams({ action });
  if (form.editId) q.set('edit', form.editId);
  const { editId: _edit, ...body } = form;
  return send('POST', `/api/projects/${enc(projectId)}/mail?${q}`, body);
}

export const deleteDraft = (o: string, p: string, id: string) => send('DELETE', `/api/mail/${enc(o)}/${enc(p)}/${enc(id)}`);

export const changeStatus = (o: string, p: string, id: string, status: string | null) =>
  sendChange('PATCH', pageAddresses.mail(o, p, id), { status }, status ? 'Status updated successfully' : 'Status removed successfully', 'Failed to update status');

export const changeResponse = (o: string, p: string, id: string, response: string | null, responseDate: string | null) =>
  sendChange('PATCH', pageAddresses.mail(o, p, id), { response, responseDate }, 'Response updated successfully', 'Failed to update response');

export const statusHistoryPath = (o: string, p: string, id: string) => `${pageAddresses.mail(o, p, id)}/status-history`;

/** Stores a file for a mail of the project; answers the attachment. */
export async function uploadAttachment(file: File, organisationId: string, projectId: string) {
  const stored = await uploadFile(file, `projects/${projectId}/mail/`, { organisationId, projectId });
  return { attachmentType: 'local', name: file.name, size: file.size, type: file.type || 'application/octet-stream', key: stored.key };
}

/** Stores a picture placed in a mail body; answers its address, or null (with a toast) when it was refused. */
export async function uploadBodyImage(file: File, organisationId: string, projectId: string): Promise<string | null> {
  try {
    const reply = await uploadMailImage(file, { organisationId, projectId });
    if (typeof reply.url === 'string') return reply.url;
  } catch (e) {
    console.error('[mail image]', e);
  }
  toast.error('Failed to upload image');
  return null;
}

/** Adds the default types, statuses and responses to a project without mail settings. */
export async function createDefaults(projectId: string): Promise<number> {
  let ok = 0;
  for (const kind of ['mail-types', 'mail-statuses', 'mail-responses']) {
    const sent = await send('POST', `/api/projects/${enc(projectId)}/mail/templates/${kind}/defaults`, {});
    if (sent.ok) ok++;
  }
  return ok;
}

/** A stored attachment's download address. */
export const storedFilePath = (key: string) => `/api/files/storage/${key.split('/').map(enc).join('/')}`;

/** A user's own mail settings: signatures and text templates. */
export const personalSettingsPath = '/api/settings/tools/mail';

export interface SignatureBody {
  name: string;
  description: string | null;
  content: string;
  isDefaultNew: number;
  isDefaultReply: number;
  isDefaultForward: number;
}
export interface TemplateBody {
  name: string;
  description: string | null;
  content: string;
  mailTypeIds: string[] | null;
}

export const personalCalls = {
  createSignature: (body: SignatureBody) => sendForm('POST', `${personalSettingsPath}/signatures`, body, 'Signature created', 'Failed to create signature'),
  updateSignature: (id: string, body: SignatureBody, success: string | null = 'Signature updated') =>
    sendForm('PUT', `${personalSettingsPath}/signatures/${enc(id)}`, body, success, 'Failed to update signature'),
  deleteSignature: (id: string) => sendChange('DELETE', `${personalSettingsPath}/signatures/${enc(id)}`, undefined, 'Signature deleted', 'Failed to delete signature'),
  clearDefault: (context: 'new' | 'reply' | 'forward', success: string) =>
    sendChange('POST', `${personalSettingsPath}/signatures/clear-default`, { context }, success, 'Failed to clear default signature'),
  createTemplate: (body: TemplateBody) => sendForm('POST', `${personalSettingsPath}/text-templates`, body, 'Text template created', 'Failed to add text template'),
  updateTemplate: (id: string, body: TemplateBody) =>
    sendForm('PUT', `${personalSettingsPath}/text-templates/${enc(id)}`, body, 'Text template updated', 'Failed to update text template'),
  deleteTemplate: (id: string) =>
    sendChange('DELETE', `${personalSettingsPath}/text-templates/${enc(id)}`, undefined, 'Text template deleted', 'Failed to delete text template'),
  setIncludeAttachments: (includeAttachments: boolean) =>
    sendChange('PATCH', `${personalSettingsPath}/notification-settings`, { includeAttachments },
      includeAttachments ? 'Attachments will be included in notifications' : 'Attachments will not be included in notifications',
      'Failed to save notification setting'),
};

/** A mail's uploaded files as one ZIP. */
export const downloadAllPath = (mailId: string) => `/api/files/mail-attachments/download-all/${enc(mailId)}`;
/** The register documents a mail refers to, at the revisions sent, as one ZIP. */
export const downloadDocumentsPath = (mailId: string) => `/api/files/mail-attachments/download-documents/${enc(mailId)}`;

/** The catalogues of the mail settings pages, by their address segment. */
export type CatalogueSegment = 'types' | 'statuses' | 'responses';
export const CATALOGUE_NOUNS: Record<CatalogueSegment, { one: string; many: string }> = {
  types: { one: 'mail type', many: 'mail types' },
  statuses: { one: 'mail status', many: 'mail statuses' },
  responses: { one: 'mail response', many: 'mail responses' },
};

/** What the settings pages load: the organisation's page, or a project's with the organisation's entries. */
export const settingsAddress = (scope: { organisationId: string; projectId?: string }) =>
  scope.projectId
    ? `/api/project/${enc(scope.organisationId)}/${enc(scope.projectId)}/tools/mail-templates`
    : `/api/organisation/${enc(scope.organisationId)}/tools/mail`;

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** The calls of the mail settings of an organisation, or of one of its projects when `projectId` is given. */
export function settingsCalls(organisationId: string, projectId?: string) {
  const base = `/api/${enc(organisationId)}${projectId ? `/${enc(projectId)}` : ''}/mail-templates`;
  const fields = (typeId: string) => `/api/mail/mail-types/${enc(typeId)}/custom-fields`;
  return {
    createEntry: (segment: CatalogueSegment, body: object) =>
      sendForm('POST', `${base}/${segment}`, body, `${capital(CATALOGUE_NOUNS[segment].one)} created`, `Failed to add ${CATALOGUE_NOUNS[segment].one}`),
    updateEntry: (segment: CatalogueSegment, id: string, body: object) =>
      sendForm('PUT', `${base}/${segment}/${enc(id)}`, body,
        segment === 'types' ? 'Mail type updated successfully for all future mail items' : `${capital(CATALOGUE_NOUNS[segment].one)} updated`,
        `Failed to update ${CATALOGUE_NOUNS[segment].one}`),
    deleteEntry: (segment: CatalogueSegment, id: string) =>
      sendChange('DELETE', `${base}/${segment}/${enc(id)}`, undefined, `${capital(CATALOGUE_NOUNS[segment].one)} deleted`, `Failed to delete ${CATALOGUE_NOUNS[segment].one}`),
    createTemplate: (body: TemplateBody) => sendForm('POST', `${base}/text-templates`, body, 'Text template created', 'Failed to add text template'),
    updateTemplate: (id: string, body: TemplateBody) =>
      sendForm('PUT', `${base}/text-templates/${enc(id)}`, body, 'Text template updated', 'Failed to update text template'),
    deleteTemplate: (id: string) => sendChange('DELETE', `${base}/text-templates/${enc(id)}`, undefined, 'Text template deleted', 'Failed to delete text template'),
    createField: (typeId: string, body: { name: string; fieldType: string; required: number }) =>
      sendForm('POST', fields(typeId), body, 'Custom field created', 'Failed to add custom field'),
    updateField: (typeId: string, id: string, body: { name: string; fieldType: string; required: number }) =>
      sendForm('PUT', `${fields(typeId)}/${enc(id)}`, body, 'Custom field updated', 'Failed to update custom field'),
    deleteField: (typeId: string, id: string) => sendChange('DELETE', `${fields(typeId)}/${enc(id)}`, undefined, 'Custom field deleted', 'Failed to delete custom field'),
    saveMailPrefix: (mailPrefix: string) =>
      sendForm('PUT', `/api/organisations/${enc(organisationId)}/mail-prefix`, { mailPrefix: mailPrefix || null },
        'Organisation mail prefix updated successfully', 'Failed to update mail prefix'),
    /** Switching one of the organisation's entries on or off in the project (its address names the project). */
    activationPath: projectId ? `/api/projects/${enc(projectId)}/mail/activate` : '',
  };
}
