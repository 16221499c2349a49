import { fetchNativeData } from '$lib/api/native-data';
import { addProjectDataPath } from '$lib/context/api';
import type { PageLoad } from './$types';

export const load: PageLoad = async ({ url }) => {
  const organisationId = url.searchParams.get('organisationId') ?? '';
  return fetchNativeData<{ organisation: { id: string; name: string; baseCurrency: string } | null; organisations: { id: string; name: string; baseCurrency: string }[] }>(
    addProjectDataPath(organisationId),
  );
};
