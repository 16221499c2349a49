// Names and initials of users as the navigation shows them.

export interface UserLike {
  firstName?: string | null;
  lastName?: string | null;
}

/** Initials of first and last name; a user without any name shows "VN". */
export function initials(user: UserLike | null | undefined): string {
  const letters = [user?.firstName?.trim(), user?.lastName?.trim()]
    .filter(Boolean)
    .map((n) => n![0].toUpperCase())
    .join('');
  return letters || 'VN';
}
