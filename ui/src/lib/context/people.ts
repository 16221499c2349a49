// Names and initials of users as the navigation shows them.

export interface UserLike {
  firstName?: string | null;
  lastName?: string | null;
}

export function displayName(user: UserLike | null | undefined): string {
  const parts = [user?.firstName?.trim(), user?.lastName?.trim()].filter(Boolean);
  return parts.length ? parts.join(' ') : 'Guest';
}

/** Initials of first and last name; a user without any name shows "VN". */
export function initials(user: UserLike | null | undefined): string {
  const letters = [user?.firstName?.trim(), user?.lastName?.trim()]
    .filter(Boolean)
    .map((n) => n![0].toUpperCase())
    .join('');
  return letters || 'VN';
}

/** Initials from a full name text: first letters of its words, two at most, else "U". */
export function nameInitials(name: string | null | undefined): string {
  const letters = (name ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0].toUpperCase())
    .join('');
  return letters || 'U';
}
