import { fetchNativeData } from '$lib/api/native-data';
import { typeAddresses, type MeetingType } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const reply = await fetchNativeData<{ projectTypes: MeetingType[]; organisationTypes: MeetingType[]; canManage: boolean }>(
    typeAddresses(params.organisationId, params.projectId).list,
  );
  return { types: reply.projectTypes, organisationTypes: reply.organisationTypes, canManage: reply.canManage };
};
