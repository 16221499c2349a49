import type { LayoutUser } from './layout-data';

/** First and last name separated by a space, else whichever exists, else "Guest". */
export function displayName(user: Pick<LayoutUser, 'firstName' | 'lastName'> | null | undefined): string {
  const name = [user?.firstName, user?.lastName].filter((part) => part && part.trim()).join(' ');
  return name || 'Guest';
}
