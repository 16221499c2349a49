// The settings of organisations and projects: the records the pages edit, the time zones a project may
// use, and the checks each form makes while typing (the service checks again).
import type { FieldErrors } from '$lib/shared/forms';
import { isRealCalendarDate } from '$lib/shared/dates';

export interface OrganisationInfo {
  name: string;
  description: string | null;
  businessNumber: string | null;
  discipline: string | null;
}
export interface OfficeAddress {
  name: string | null;
  streetAddress1: string | null;
  streetAddress2: string | null;
  city: string | null;
  state: string | null;
  postalCode: string | null;
  country: string | null;
}
export interface BusinessVerification {
  available: boolean;
  verifiedEntityName: string | null;
  verifiedAt: string | null;
  verifiedSource: string | null;
}
export type OrganisationSettingsData = {
  infoFormDefaults: OrganisationInfo;
  addressFormDefaults: OfficeAddress;
  organisationLogoUrl: string | null;
  organisationPhotoUrl: string | null;
  organisationMailPrefix: string | null;
  baseCurrency: string;
  businessVerification: BusinessVerification;
  isAdministrator: boolean;
};

export interface ProjectInfo {
  name: string;
  description: string | null;
  projectCode: string | null;
  projectValue: number | string | null;
  projectStartDate: string | null;
  projectEndDate: string | null;
  projectManager: string | null;
}
export interface ProjectAddress {
  streetAddress1: string | null;
  streetAddress2: string | null;
  city: string | null;
  state: string | null;
  postalCode: string | null;
  country: string | null;
  projectTimeZone: string | null;
  projectLatitude: string | null;
  projectLongitude: string | null;
}
export type ProjectSettingsData = {
  infoForm: ProjectInfo;
  addressForm: ProjectAddress;
  projectId: string;
  projectLogoUrl: string | null;
  projectPhotoUrl: string | null;
  baseCurrency: string;
  archivedAt: string | null;
  isHostOrganisation: boolean;
  isAdministrator: boolean;
};

export interface Person {
  firstName?: string | null;
  lastName?: string | null;
  email?: string | null;
}
export interface Admin {
  id: string;
  organisationUserId: string | null;
  user: Person;
}
export interface Member extends Person {
  id: string;
}

/** First and last name with a space, else whichever exists, else the e-mail address. */
export function displayName(p: Person): string {
  const name = [p.firstName, p.lastName].filter((s) => s && s.trim()).join(' ');
  return name || p.email || '';
}

/** The time zones a project may use, as "<label> (<offset>)". */
export const PROJECT_TIME_ZONES = [
  ['Pacific/Honolulu', 'Hawaii Time (US)', '-10:00'],
  ['America/Anchorage', 'Alaska Time (US & Canada)', '-09:00'],
  ['America/Los_Angeles', 'Pacific Time (US & Canada)', '-08:00'],
  ['America/Vancouver', 'Pacific Time (Vancouver)', '-08:00'],
  ['America/Denver', 'Mountain Time (US & Canada)', '-07:00'],
  ['America/Chicago', 'Central Time (US & Canada)', '-06:00'],
  ['America/Mexico_City', 'Central Time (Mexico City)', '-06:00'],
  ['America/New_York', 'Eastern Time (US & Canada)', '-05:00'],
  ['America/Toronto', 'Eastern Time (Toronto)', '-05:00'],
  ['America/Sao_Paulo', 'Brasilia Time (São Paulo)', '-03:00'],
  ['America/Argentina/Buenos_Aires', 'Argentina Time (Buenos Aires)', '-03:00'],
  ['UTC', 'UTC (Coordinated Universal Time)', '+00:00'],
  ['Europe/London', 'Greenwich Mean Time (London)', '+00:00'],
  ['Europe/Paris', 'Central European Time (Paris)', '+01:00'],
  ['Europe/Berlin', 'Central European Time (Berlin)', '+01:00'],
  ['Europe/Rome', 'Central European Time (Rome)', '+01:00'],
  ['Europe/Madrid', 'Central European Time (Madrid)', '+01:00'],
  ['Europe/Amsterdam', 'Central European Time (Amsterdam)', '+01:00'],
  ['Europe/Vienna', 'Central European Time (Vienna)', '+01:00'],
  ['Europe/Stockholm', 'Central European Time (Stockholm)', '+01:00'],
  ['Africa/Lagos', 'West Africa Time (Lagos)', '+01:00'],
  ['Europe/Helsinki', 'Eastern European Time (Helsinki)', '+02:00'],
  ['Europe/Athens', 'Eastern European Time (Athens)', '+02:00'],
  ['Africa/Cairo', 'Eastern European Time (Cairo)', '+02:00'],
  ['Africa/Johannesburg', 'South Africa Standard Time', '+02:00'],
  ['Europe/Moscow', 'Moscow Time (Russia)', '+03:00'],
  ['Africa/Nairobi', 'East Africa Time (Nairobi)', '+03:00'],
  ['Asia/Dubai', 'Gulf Standard Time (Dubai)', '+04:00'],
  ['Asia/Karachi', 'Pakistan Standard Time (Karachi)', '+05:00'],
  ['Asia/Kolkata', 'India Standard Time (Delhi)', '+05:30'],
  ['Asia/Dhaka', 'Bangladesh Standard Time (Dhaka)', '+06:00'],
  ['Asia/Bangkok', 'Indochina Time (Bangkok)', '+07:00'],
  ['Asia/Singapore', 'Singapore Standard Time', '+08:00'],
  ['Asia/Hong_Kong', 'Hong Kong Time', '+08:00'],
  ['Asia/Shanghai', 'China Standard Time (Shanghai)', '+08:00'],
  ['Australia/Perth', 'Australian Western Time (Perth)', '+08:00'],
  ['Asia/Tokyo', 'Japan Standard Time (Tokyo)', '+09:00'],
  ['Asia/Seoul', 'Korea Standard Time (Seoul)', '+09:00'],
  ['Australia/Adelaide', 'Australian Central Time (Adelaide)', '+09:30'],
  ['Australia/Darwin', 'Australian Central Time (Darwin)', '+09:30'],
  ['Australia/Sydney', 'Australian Eastern Time (Sydney)', '+10:00'],
  ['Australia/Melbourne', 'Australian Eastern Time (Melbourne)', '+10:00'],
  ['Australia/Brisbane', 'Australian Eastern Time (Brisbane)', '+10:00'],
  ['Pacific/Auckland', 'New Zealand Standard Time (Auckland)', '+12:00'],
  ['Pacific/Fiji', 'Fiji Time', '+12:00'],
].map(([zone, label, offset]) => ({ value: zone, label: `${label} (${offset})` }));

const tooLong = (text: string | null | undefined, max: number) => (text ?? '').length > max;
const limits = (values: object, rules: Record<string, [number, string]>, errors: FieldErrors) => {
  for (const [field, [max, label]] of Object.entries(rules))
    if (tooLong((values as Record<string, string | null>)[field], max)) errors[field] = `${label} must be at most ${max} characters.`;
};

/** Organisation information, trimmed before it is checked. */
export function organisationInfoErrors(info: OrganisationInfo): FieldErrors {
  const errors: FieldErrors = {};
  const name = info.name.trim();
  if (name.length < 2) errors.name = 'Organisation name must be at least 2 characters.';
  else if (name.length > 100) errors.name = 'Organisation name must be at most 100 characters.';
  limits({ ...info, description: info.description?.trim(), businessNumber: info.businessNumber?.trim(), discipline: info.discipline?.trim() },
    { description: [500, 'Description'], businessNumber: [50, 'Business number'], discipline: [100, 'Discipline'] }, errors);
  return errors;
}

export function officeErrors(office: OfficeAddress): FieldErrors {
  const errors: FieldErrors = {};
  const name = (office.name ?? '').trim();
  if (name.length < 2) errors.name = 'Office name must be at least 2 characters.';
  else if (name.length > 100) errors.name = 'Office name must be at most 100 characters.';
  limits(office, { streetAddress1: [200, 'Street address'], streetAddress2: [200, 'Street address line 2'], city: [100, 'City'],
    state: [100, 'State'], postalCode: [20, 'Postal code'], country: [50, 'Country'] }, errors);
  return errors;
}

export function projectInfoErrors(info: ProjectInfo): FieldErrors {
  const errors: FieldErrors = {};
  if (!info.name) errors.name = 'Project name is required.';
  else if (info.name.length > 100) errors.name = 'Project name must be less than 100 characters.';
  else if (info.name.trim().length < 2) errors.name = 'Project name must be at least 2 characters.';
  limits(info, { description: [500, 'Description'], projectCode: [50, 'Project code'], projectManager: [100, 'Project manager'] }, errors);
  for (const field of ['projectStartDate', 'projectEndDate'] as const)
    if (info[field] && !isRealCalendarDate(info[field])) errors[field] = 'Please select a valid date.';
  if (!errors.projectEndDate && info.projectStartDate && info.projectEndDate && info.projectEndDate < info.projectStartDate)
    errors.projectEndDate = 'End date cannot be before start date';
  const value = info.projectValue === null || info.projectValue === '' ? null : Number(info.projectValue);
  if (value !== null && (Number.isNaN(value) || value < 0)) errors.projectValue = 'Project value must be a positive number';
  else if (value !== null && value > 100_000_000_000) errors.projectValue = 'Project value seems too high';
  return errors;
}

export function projectAddressErrors(address: ProjectAddress): FieldErrors {
  const errors: FieldErrors = {};
  limits(address, { streetAddress1: [200, 'Street address'], streetAddress2: [200, 'Street address line 2'], city: [100, 'City'],
    state: [100, 'State'], postalCode: [20, 'Postal code'], country: [50, 'Country'], projectTimeZone: [50, 'Time zone'],
    projectLatitude: [20, 'Latitude'], projectLongitude: [20, 'Longitude'] }, errors);
  return errors;
}

/** A project value as typed: only digits and points are kept. */
export const projectValueInput = (typed: string): string => typed.replace(/[^0-9.]/g, '');

/** An organisation mail prefix as typed: at most 8 characters, upper-cased. */
export const mailPrefixInput = (typed: string): string => typed.toUpperCase().slice(0, 8);

/** Empty optional texts are sent as nothing. */
export function withoutBlanks<T extends object>(form: T): T {
  const out = { ...form } as Record<string, unknown>;
  for (const [k, v] of Object.entries(out)) if (typeof v === 'string' && v.trim() === '') out[k] = null;
  return out as T;
}

export interface Application {
  id: string;
  userId: string;
  status: string;
  message: string | null;
  dateCreated: string;
  adminResponse: string | null;
  reviewedAt: string | null;
  userFirstName: string | null;
  userLastName: string | null;
  userEmail: string | null;
  initiatedByUserId: string | null;
  initiatorFirstName: string | null;
  initiatorLastName: string | null;
  projectName: string | null;
}
export interface PermissionTemplate {
  id: string;
  name: string;
  description: string;
  permissionCount: number;
}
export type ApplicationsPageData = {
  applications: Application[];
  permissionTemplates: PermissionTemplate[];
  organisationName: string;
};

export const applicantName = (a: Application): string =>
  displayName({ firstName: a.userFirstName, lastName: a.userLastName, email: a.userEmail }) || 'Unknown User';
export const initiatorName = (a: Application): string =>
  displayName({ firstName: a.initiatorFirstName, lastName: a.initiatorLastName }) || 'a project administrator';
export const APPLICATION_STATUS: Record<string, { label: string; variant: 'warning' | 'success' | 'destructive' }> = {
  pending: { label: 'Pending', variant: 'warning' },
  approved: { label: 'Approved', variant: 'success' },
  rejected: { label: 'Rejected', variant: 'destructive' },
};
