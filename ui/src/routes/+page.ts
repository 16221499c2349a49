import { redirect } from '@sveltejs/kit';
import { startRoute } from '$lib/core/start-route';
import type { PageLoad } from './$types';

// The start address: the dashboard, or onboarding for a signed-in user who has no organisation yet and has
// not finished it; the dashboard sends a window without a session to sign-in.
export const load: PageLoad = async ({ parent }) => {
  redirect(307, startRoute(await parent()));
};
