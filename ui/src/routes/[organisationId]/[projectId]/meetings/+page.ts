import { fetchNativeData } from '$lib/api/native-data';
import { meetingsBase, type Meeting } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ meetings: Meeting[]; canManage: boolean; canCreate: boolean }>(meetingsBase(params.organisationId, params.projectId));
