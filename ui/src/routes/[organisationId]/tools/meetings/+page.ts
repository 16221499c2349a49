import { fetchNativeData } from '$lib/api/native-data';
import { typeAddresses, type MeetingType } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const { items, canManage } = await fetchNativeData<{ items: MeetingType[]; canManage: boolean }>(typeAddresses(params.organisationId).list);
  return { types: items, organisationTypes: [] as MeetingType[], canManage };
};
