import { fetchNativeData } from '$lib/api/native-data';
import { organisationDirectoryPath, type OrganisationCandidate } from '$lib/directory/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) =>
  fetchNativeData<{ users: OrganisationCandidate[] }>(`${organisationDirectoryPath(params.organisationId)}/add`);
