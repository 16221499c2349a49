import { fetchNativeData } from '$lib/api/native-data';
import { SECURITY_PAGE } from '$lib/auth/api';
import type { Provider } from '$lib/auth/previews';
import type { PageLoad } from './$types';

export const load: PageLoad = async () =>
  fetchNativeData<{ email: string; hasPassword: boolean; linked: Record<Provider, boolean> }>(SECURITY_PAGE);
