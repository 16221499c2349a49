import { redirect } from '@sveltejs/kit';

// The start address opens the dashboard, which sends a window without a session to sign-in.
export const load = () => {
  redirect(307, '/dashboard');
};
