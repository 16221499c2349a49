import { redirect } from '@sveltejs/kit';
import type { PageLoad } from './$types';

// The settings area opens on the account's profile.
export const load: PageLoad = () => {
  redirect(307, '/settings/account/profile');
};
