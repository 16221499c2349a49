// The profile page's data and the rules its forms check before sending.
import { isRealCalendarDate } from '$lib/shared/dates';
import type { FieldErrors } from '$lib/shared/forms';
import type { LayoutUser } from '$lib/core/layout-data';

export interface ProfileForm {
  firstName: string | null;
  lastName: string | null;
  jobTitle: string | null;
  phoneNumber: string | null;
  dateOfBirth: string | null;
}

export interface Membership {
  organisationId: string;
  role: string;
  organisation: { name: string | null };
}

export interface ProfileUser extends LayoutUser {
  email: string;
  avatarUrl?: string | null;
  dateOfBirth?: string | null;
  /** "Google" or "Microsoft" when the address belongs to that sign-in. */
  signInProvider?: string | null;
}

export interface ProfileData {
  user: ProfileUser;
  form: ProfileForm;
  userOrganisations: Membership[];
}

/** The profile form as typed; the phone as its field gives it (E.164, or none while not a number). */
export interface ProfileDraft {
  firstName: string;
  lastName: string;
  jobTitle: string;
  phone: { value: string | undefined; valid: boolean };
  dateOfBirth: string;
}

const NAME_MIN = 2;
const NAME_MAX = 30;
const JOB_TITLE_MAX = 100;

function nameError(label: string, value: string): string | undefined {
  if (!value) return undefined;
  const n = [...value].length;
  if (n < NAME_MIN) return `${label} must be at least ${NAME_MIN} characters.`;
  if (n > NAME_MAX) return `${label} must not be longer than ${NAME_MAX} characters`;
  return undefined;
}

/** The form's messages, checked on submit: texts are trimmed first and an empty one is allowed. */
export function checkProfile(draft: ProfileDraft): FieldErrors {
  const errors: FieldErrors = {};
  errors.firstName = nameError('First name', draft.firstName.trim());
  errors.lastName = nameError('Last name', draft.lastName.trim());
  if ([...draft.jobTitle.trim()].length > JOB_TITLE_MAX) errors.jobTitle = `Job title must not be longer than ${JOB_TITLE_MAX} characters`;
  if (draft.phone.value && !draft.phone.valid) errors.phoneNumber = 'Please enter a valid phone number.';
  const date = draft.dateOfBirth.trim();
  if (date && !isRealCalendarDate(date)) errors.dateOfBirth = 'Please select a valid date.';
  return errors;
}

/** The body sent: every field, trimmed; an empty text is sent empty (stored as nothing). */
export function profileBody(draft: ProfileDraft): Record<string, string> {
  return {
    firstName: draft.firstName.trim(),
    lastName: draft.lastName.trim(),
    jobTitle: draft.jobTitle.trim(),
    phoneNumber: draft.phone.valid && draft.phone.value ? draft.phone.value : '',
    dateOfBirth: draft.dateOfBirth.trim(),
  };
}

/** The delete button is enabled only while the typed text is the address exactly (capitals too). */
export const confirmsDeletion = (typed: string, email: string): boolean => !!email && typed === email;

/** "Address: <city, state, country>" from the parts present. */
export function addressLine(address: { city?: string | null; state?: string | null; country?: string | null } | null | undefined): string {
  return [address?.city, address?.state, address?.country].filter((p) => p && p.trim()).join(', ');
}

const APPLICATION_STATUSES: Record<string, string> = { pending: 'Pending', approved: 'Approved', rejected: 'Rejected', revoked: 'Revoked' };
/** The badge text of an application's status (the raw status when unknown). */
export const applicationStatusLabel = (status: string): string => APPLICATION_STATUSES[status] ?? status;

/** Application dates: day, short month, year, hour and minute in two digits, in the en-AU form. */
export function applicationDate(value: string, timeZone?: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat('en-AU', { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit', timeZone }).format(date);
}
