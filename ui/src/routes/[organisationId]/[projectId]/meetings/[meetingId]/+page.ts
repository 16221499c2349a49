import { fetchNativeData } from '$lib/api/native-data';
import { meetingsBase, type MeetingPageData } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<MeetingPageData & Record<string, unknown>>(`${meetingsBase(params.organisationId, params.projectId)}/${encodeURIComponent(params.meetingId)}/page-data`);
