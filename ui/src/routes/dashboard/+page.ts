import { fetchNativeData } from '$lib/api/native-data';
import type { LayoutUser } from '$lib/core/layout-data';
import type { PageLoad } from './$types';

// The signed-in user; without a session the service answers 401 and the window goes to sign-in.
export const load: PageLoad = async () => {
  const { user } = await fetchNativeData<{ user: LayoutUser }>('/api/layout');
  return { user };
};
