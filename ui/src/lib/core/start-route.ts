import type { RootLayoutData } from './layout-data';

/**
 * Where the start address `/` leads (the landing after sign-in, the window's first page): a signed-in user
 * who belongs to no organisation and has not finished onboarding gets onboarding; everyone else the
 * dashboard (which sends a visitor without a session on to sign-in).
 */
export function startRoute(data: Pick<RootLayoutData, 'user' | 'header'>): string {
  const user = data.user;
  const withoutOrganisation = Boolean(user) && (data.header?.organisations?.length ?? 0) === 0 && !user?.organisationId;
  return withoutOrganisation && !user?.onboarding ? '/onboarding' : '/dashboard';
}
