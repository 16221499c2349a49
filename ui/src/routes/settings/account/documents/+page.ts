import { fetchNativeData } from '$lib/api/native-data';
import { PERSONAL_DOCUMENTS_PAGE } from '$lib/settings/api';
import type { PersonalDocument } from '$lib/settings/personal-documents';
import type { PageLoad } from './$types';

export const load: PageLoad = async () => fetchNativeData<{ documents: PersonalDocument[]; userId: string }>(PERSONAL_DOCUMENTS_PAGE);
