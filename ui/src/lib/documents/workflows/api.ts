// Every address of the workflows module and every call its pages make.
import { fetchNativeData } from '$lib/api/native-data';
import { send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
import { sendChange } from '$lib/shared/send-change';
import { responseToast, type TemplateStep, type TemplateType, type WorkflowProgress, type WorkflowTemplate } from './workflows';

const enc = encodeURIComponent;
const TEMPLATES = '/api/workflows/templates';

/** The templates of an organisation, or of a project with the organisation's and their switches. */
export function templatesPath(organisationId: string, projectId?: string, templateType?: TemplateType): string {
  const q = new URLSearchParams(projectId ? { projectId } : { organisationId });
  if (templateType) q.set('templateType', templateType);
  return `${TEMPLATES}?${q}`;
}

export interface TemplateBody {
  name: string;
  description: string | null;
  templateType: TemplateType;
  steps: TemplateStep[];
  organisationId: string;
  projectId: string | null;
}

export const templateCalls = {
  /** Where organisation templates are switched on for a project. */
  activationPath: `${TEMPLATES}/activate`,
  create: (body: TemplateBody): Promise<Sent> => send('POST', TEMPLATES, body),
  update: (id: string, body: TemplateBody): Promise<Sent> => send('PUT', `${TEMPLATES}/${enc(id)}`, body),
  remove: (id: string) => sendChange('DELETE', `${TEMPLATES}/${enc(id)}`, undefined, 'Workflow template deleted', 'Failed to delete workflow template'),
};

export interface FileReference {
  referenceType: 'file';
  referenceId: string;
}

/** Stores a file a reviewer attaches to a response and answers the reference that names it. */
export async function storeResponseFile(file: File, organisationId: string, projectId: string): Promise<FileReference> {
  const stored = await uploadFile(file, `projects/${projectId}/reviews/`, { organisationId, projectId });
  return { referenceType: 'file', referenceId: stored.documentId };
}

/** A response: comments left out when empty, files only when some are attached. */
export function responseBody(stepId: string, status: string, comments: string, files: FileReference[]): Record<string, unknown> {
  const body: Record<string, unknown> = { stepId, status };
  if (comments.trim()) body.comments = comments.trim();
  if (files.length) body.files = files;
  return body;
}

/** The review workflow of a register document: its progress, starting it, answering it, cancelling it. */
export function documentWorkflowCalls(organisationId: string, projectId: string, documentId: string) {
  const base = `/api/project/${enc(organisationId)}/${enc(projectId)}/documents/${enc(documentId)}`;
  return {
    path: `${base}/workflow`,
    activityPath: `${base}/workflow/activity`,
    start: (templateId: string) => sendChange('POST', `${base}/workflow`, { templateId }, 'Workflow started', 'Failed to start workflow'),
    respond: (stepId: string, status: string, comments: string, files: FileReference[] = []) =>
      sendChange('POST', `${base}/workflow-response`, responseBody(stepId, status, comments, files), responseToast(status), 'Failed to submit response'),
    cancel: () => sendChange('POST', `${base}/workflow/cancel`, {}, 'Workflow cancelled', 'Failed to cancel workflow'),
  };
}

export interface DocumentWorkflowData {
  data: WorkflowProgress | null;
  templates: WorkflowTemplate[];
  canStart: boolean;
}
export interface ActivityEntry {
  id: string;
  userId: string | null;
  dateCreated: string;
  action: string;
  description: string;
}

/** A document's workflow with the templates that may start one, and its activity. */
export async function loadDocumentWorkflow(organisationId: string, projectId: string, documentId: string) {
  const calls = documentWorkflowCalls(organisationId, projectId, documentId);
  const [workflow, activity] = await Promise.all([
    fetchNativeData<DocumentWorkflowData & Record<string, unknown>>(calls.path),
    fetchNativeData<{ data: ActivityEntry[] }>(calls.activityPath),
  ]);
  return { workflow, activity: activity.data ?? [] };
}
