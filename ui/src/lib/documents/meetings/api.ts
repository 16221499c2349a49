// Calls of the meeting page: each sends one change and reports it in a toast.
import { failureText, send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
import type { AttachmentReference } from '$lib/shared/files/references';
import { toast } from '$lib/shared/toast';

/** Sends a change; shows `success` or the service's message (else `failure`) and answers the reply when it worked. */
export async function change(method: 'POST' | 'PATCH' | 'DELETE', path: string, body: object | undefined, success: string | null, failure: string): Promise<Sent | null> {
  let sent: Sent;
  try {
    sent = await send(method, path, body);
  } catch (e) {
    console.error('[Meetings]', failure, e);
    toast.error(failure);
    return null;
  }
  if (!sent.ok) {
    toast.error(failureText(sent, failure));
    return null;
  }
  if (success) toast.success(success);
  return sent;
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
