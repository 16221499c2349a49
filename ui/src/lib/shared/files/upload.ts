import { apiFetch } from '$lib/api/client';
import { randomKey, contentTypeOf } from './keys';
import { sendFile, type SendOptions, type StoredFile } from './transport';

type Owner = Pick<SendOptions, 'organisationId' | 'projectId' | 'onProgress' | 'signal'>;

/** Stores a file under `{prefix}{random id}.{extension}` with its own MIME type. */
export function uploadFile(file: File, prefix: string, owner: Owner): Promise<StoredFile> {
  return sendFile(file, { ...owner, key: randomKey(prefix, file.name), contentType: contentTypeOf(file) });
}

/** Stores an image placed in a mail body; answers the service's JSON. */
export async function uploadMailImage(file: File, owner: { organisationId: string; projectId: string }): Promise<Record<string, unknown>> {
  const form = new FormData();
  form.append('file', file, file.name);
  const params = new URLSearchParams({ projectId: owner.projectId, organisationId: owner.organisationId });
  const res = await apiFetch(`/api/mail/images?${params}`, { method: 'POST', body: form });
  if (!res.ok) throw new Error(`Upload failed: ${res.status}`);
  return res.json();
}

/** Removes a stored object and its record. */
export async function deleteStoredObject(key: string): Promise<void> {
  const res = await apiFetch(`/api/files/storage?${new URLSearchParams({ key })}`, { method: 'DELETE' });
  if (!res.ok) throw new Error(`Delete failed: ${res.status}`);
}
