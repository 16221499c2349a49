// Input rules of the sign-in, reset and change-password forms. The first failing rule is shown.
import type { FieldErrors } from '$lib/shared/forms/field-errors';

export const INVALID_EMAIL = 'Invalid email address';

const PASSWORD_RULES: { test: (p: string) => boolean; message: string }[] = [
  { test: (p) => p.length >= 8, message: 'Password must be at least 8 characters' },
  { test: (p) => /[A-Z]/.test(p), message: 'Password must contain at least one uppercase letter' },
  { test: (p) => /[a-z]/.test(p), message: 'Password must contain at least one lowercase letter' },
  { test: (p) => /[0-9]/.test(p), message: 'Password must contain at least one number' },
  { test: (p) => /[^A-Za-z0-9]/.test(p), message: 'Password must contain at least one special character' },
];

/** Trimmed and lower-cased, the form addresses are sent in. */
export function normaliseEmail(email: string): string {
  return email.trim().toLowerCase();
}

export function isValidEmail(email: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email);
}

/** The first password rule broken; `withSpecial` false checks the first four rules only. */
export function passwordProblem(password: string, withSpecial = true): string | null {
  const rules = withSpecial ? PASSWORD_RULES : PASSWORD_RULES.slice(0, 4);
  return rules.find((r) => !r.test(password))?.message ?? null;
}


/** Problems of the sign-in form, one per field; empty when the form may be sent. */
export function signInProblems(email: string, password: string): FieldErrors {
  const errors: FieldErrors = {};
  if (!isValidEmail(normaliseEmail(email))) errors.email = INVALID_EMAIL;
  const p = passwordProblem(password);
  if (p) errors.password = p;
  return errors;
}
