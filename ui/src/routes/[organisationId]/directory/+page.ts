import { fetchNativeData } from '$lib/api/native-data';
import { organisationDirectoryPath, type OrganisationPeople } from '$lib/directory/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ params }) => fetchNativeData<OrganisationPeople>(organisationDirectoryPath(params.organisationId));
