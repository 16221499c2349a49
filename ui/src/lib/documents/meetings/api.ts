// Attachments of the meeting page: files stored for it and references picked for it.
import { uploadFile } from '$lib/shared/files/upload';
import type { AttachmentReference } from '$lib/shared/files/references';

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
