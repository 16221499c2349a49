import { fetchNativeData } from '$lib/api/native-data';
import type { LayoutUser } from '$lib/core/layout-data';
import type { PageLoad } from './$types';

// The signed-in user, as the root layout has just read it; when it could not (no session, no answer) the
// page asks itself, so that without a session the service answers 401 and the window goes to sign-in.
export const load: PageLoad = async ({ parent }) => {
  const { user } = await parent();
  if (user) return { user };
  const layout = await fetchNativeData<{ user: LayoutUser }>('/api/layout');
  return { user: layout.user };
};
