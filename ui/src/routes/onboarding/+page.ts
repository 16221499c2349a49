import { redirect } from '@sveltejs/kit';
import { fetchNativeData } from '$lib/api/native-data';
import { ONBOARDING_PAGE } from '$lib/context/api';
import type { LayoutUser } from '$lib/core/layout-data';
import type { PageLoad } from './$types';

// Only while onboarding is unfinished; afterwards the dashboard.
export const load: PageLoad = async ({ url }) => {
  const data = await fetchNativeData<{
    user: LayoutUser & { onboarding?: number };
    applications: { id: string; organisationName: string; status: string }[];
    organisations: { id: string; name: string }[];
  }>(ONBOARDING_PAGE);
  if (data.user.onboarding) redirect(307, '/dashboard');
  return { ...data, initialStep: url.searchParams.get('step') === 'organisation' ? 3 : 1 };
};
