import { fetchNativeData } from '$lib/api/native-data';
import type { PageLoad } from './$types';

// A signed-in user only: the root layout has read the session; without one the service answers 401 here
// and the window goes to sign-in.
export const load: PageLoad = async ({ url, parent }) => {
  if (!(await parent()).user) await fetchNativeData('/api/layout');
  const returnTo = url.searchParams.get('returnTo');
  return { returnTo: returnTo && returnTo.startsWith('/') && !returnTo.startsWith('//') ? returnTo : null };
};
