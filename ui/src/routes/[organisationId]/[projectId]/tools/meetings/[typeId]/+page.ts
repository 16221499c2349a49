import { fetchNativeData } from '$lib/api/native-data';
import { typeAddresses, type MeetingType, type Section } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => {
  const projectId = 'projectId' in params ? (params.projectId as string) : undefined;
  return fetchNativeData<{ meetingType: MeetingType; template: { name: string | null; sections: Section[]; exists: boolean }; canManage: boolean }>(
    typeAddresses(params.organisationId, projectId).template(params.typeId),
  );
};
