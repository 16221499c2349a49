// The load functions of the register pages; the route files only hand them over.
import { error } from '@sveltejs/kit';
import { apiFetch } from '$lib/api/client';
import { CONNECTION_MESSAGE, fetchNativeData, statusMessage } from '$lib/api/native-data';
import { pageAddresses, publicLink } from './api';
import type { PublicLinkData, PublicLinkPage } from './sharing';
import { registerPageData, type DocumentPageData, type RegisterReply, type UploadPageData } from './register';
import type { RegisterRow, RevisionEntry, CatalogueEntry, Permissions, ProjectInfo } from './register';

type Params = Partial<Record<string, string>>;

export const registerLoad = async ({ params }: { params: Params }) =>
  registerPageData(await fetchNativeData<RegisterReply & Record<string, unknown>>(pageAddresses.register(params.organisationId!, params.projectId!)));

export const tempLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ data: RegisterRow[]; revisionHistory: Record<string, RevisionEntry[]>; documentStatuses: CatalogueEntry[]; permissions: Permissions; project: ProjectInfo }>(
    pageAddresses.temp(params.organisationId!, params.projectId!),
  );

export const uploadLoad = ({ params }: { params: Params }) =>
  fetchNativeData<UploadPageData & Record<string, unknown>>(pageAddresses.upload(params.organisationId!, params.projectId!));

export const documentLoad = ({ params }: { params: Params }) =>
  fetchNativeData<DocumentPageData & Record<string, unknown>>(pageAddresses.document(params.organisationId!, params.projectId!, params.documentId!));

/** A public link's page, signed in or not: its documents, or the service's reason (expired, unknown). */
export async function publicLinkLoad({ params }: { params: Params }): Promise<PublicLinkPage> {
  const token = params.token!;
  let res: Response;
  try {
    res = await apiFetch(publicLink(token).page, { headers: { Accept: 'application/json' } });
  } catch (cause) {
    console.error('[Public link] Network error', cause);
    error(503, CONNECTION_MESSAGE);
  }
  const reply = (await res.json().catch(() => ({}))) as Record<string, unknown>;
  if (res.ok && reply.success === true) return { token, shared: reply as unknown as PublicLinkData };
  if (res.status === 404 || res.status === 410) return { token, refused: { status: res.status, message: String(reply.error || statusMessage(res.status)) } };
  error(res.status === 200 ? 500 : res.status, statusMessage(res.status));
}
