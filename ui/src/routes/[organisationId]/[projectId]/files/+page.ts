import { fetchNativeData } from '$lib/api/native-data';
import type { DocumentFile } from '$lib/shared/files/transport';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const query = new URLSearchParams({ organisationId: params.organisationId, projectId: params.projectId });
  const { documents } = await fetchNativeData<{ documents: DocumentFile[] }>(`/api/files/documents?${query}`);
  return { documents };
};
