import { fetchNativeData } from '$lib/api/native-data';
import type { PageLoad } from './$types';

// A signed-in user only: without a session the service answers 401 and the window goes to sign-in.
export const load: PageLoad = async ({ url }) => {
  await fetchNativeData('/api/layout');
  const returnTo = url.searchParams.get('returnTo');
  return { returnTo: returnTo && returnTo.startsWith('/') && !returnTo.startsWith('//') ? returnTo : null };
};
