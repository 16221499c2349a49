import { fetchNativeData } from '$lib/api/native-data';
import { meetingsBase, type ActionItem, type ActionSection } from '$lib/documents/meetings/meetings';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ items: ActionItem[]; sections?: ActionSection[] }>(`${meetingsBase(params.organisationId, params.projectId)}/actions`);
