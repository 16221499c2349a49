import { redirect } from '@sveltejs/kit';
import type { PageLoad } from './$types';

export const load: PageLoad = ({ url }) => {
  const email = url.searchParams.get('email');
  if (!email) redirect(302, '/auth');
  return { email };
};
