// Every address of project mail and every call its pages make. Components call these; none builds
// an address itself.
import { send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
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
};

/** A mail's uploaded files as one ZIP. */
export const downloadAllPath = (mailId: string) => `/api/files/mail-attachments/download-all/${enc(mailId)}`;
