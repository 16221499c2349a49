// Meetings: records, labels, display numbers, agenda outline and item numbers, coming occurrences of
// recurring meetings and the typing rule of type prefixes.
import { addDays, addMonths, calendarDateToUtc } from '$lib/shared/dates';
import { labelOptions } from '$lib/shared/forms/options';
import type { OrganisationPeople, PeopleGroup } from '$lib/shared/people';

export type MeetingStatus = 'awaiting_minutes' | 'minutes';
export type Frequency = 'daily' | 'weekly' | 'fortnightly' | 'monthly';
export type AttendanceStatus = 'present' | 'absent' | 'distribution';
export type Priority = 'low' | 'medium' | 'high' | 'critical';
export type ItemStatus = 'open' | 'on_hold' | 'ongoing' | 'closed';

export interface Meeting {
  id: string;
  meetingNumber: number;
  meetingTypeId: string;
  typeName: string;
  typePrefix: string | null;
  title: string;
  meetingDate: string;
  startTime: string | null;
  endTime: string | null;
  location: string | null;
  overview: string | null;
  isRecurring: boolean;
  recurrenceFrequency: Frequency | null;
  status: MeetingStatus;
  authorName: string;
  issuedAt: string | null;
  /** The latest meeting of its type in the project: the only one of its series that can be deleted. */
  isMostRecent?: boolean;
}

export interface MeetingType {
  id: string;
  name: string;
  description: string | null;
  prefix: string | null;
  projectId?: string | null;
  isActive?: boolean;
  hasTemplate?: boolean;
}

export interface Section {
  id: string;
  name: string;
  parentId: string | null;
  sortOrder: string;
}

export interface Attachment {
  id: string;
  kind?: string;
  referenceType: string;
  referenceId: string | null;
  fileKey: string | null;
  fileName: string;
  fileSize: number | null;
  contentType: string | null;
  carryForward?: boolean;
  createdAt?: string;
}

export interface Comment {
  id: string;
  authorName: string;
  content: string;
  createdAt: string;
  attachments: Attachment[];
}

export interface Item {
  id: string;
  sectionId: string | null;
  description: string;
  responsibility: string | null;
  responsibilityUserId: string | null;
  dueDate: string | null;
  priority: Priority | null;
  status: ItemStatus;
  sortOrder: string;
  sourceItemId: string | null;
  previousDescription: string | null;
  originMeetingNumber: number | null;
  comments: Comment[];
  attachments: Attachment[];
}

export type { OrganisationPeople, Person, PeopleGroup as DistributionGroup } from '$lib/shared/people';

export interface Attendee {
  orgUserId: string;
  name: string;
  organisationName?: string | null;
  jobTitle?: string | null;
  attendanceStatus: AttendanceStatus;
}

export const STATUS_LABELS: Record<MeetingStatus, string> = { awaiting_minutes: 'Awaiting Minutes', minutes: 'Minutes' };
export const FREQUENCY_LABELS: Record<Frequency, string> = { daily: 'Daily', weekly: 'Weekly', fortnightly: 'Fortnightly', monthly: 'Monthly' };
export const ATTENDANCE_LABELS: Record<AttendanceStatus, string> = { present: 'Present', absent: 'Absent', distribution: 'Distribution' };
export const PRIORITY_LABELS: Record<Priority, string> = { low: 'Low', medium: 'Medium', high: 'High', critical: 'Critical' };
export const ITEM_STATUS_LABELS: Record<ItemStatus, string> = { open: 'Open', on_hold: 'On Hold', ongoing: 'Ongoing', closed: 'Closed' };
export const PRIORITY_OPTIONS = labelOptions(PRIORITY_LABELS);
export const ITEM_STATUS_OPTIONS = labelOptions(ITEM_STATUS_LABELS);
export const FREQUENCY_OPTIONS = labelOptions(FREQUENCY_LABELS);

/** present → absent → distribution → present. */
export function nextAttendance(status: AttendanceStatus): AttendanceStatus {
  return status === 'present' ? 'absent' : status === 'absent' ? 'distribution' : 'present';
}

/** "{prefix}-{number}"; `fallback` stands in where the type has no prefix (the register shows nothing). */
export function displayNumber(meeting: { typePrefix?: string | null; meetingNumber: number }, fallback = 'MTG'): string {
  return `${meeting.typePrefix || fallback}-${meeting.meetingNumber}`;
}

/** Sort keys compared as numbers, so that 10 comes after 2; keys that are not numbers fall back to text. */
export function compareSortOrder(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  if (Number.isFinite(x) && Number.isFinite(y) && x !== y) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function bySortOrder<T extends { sortOrder: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => compareSortOrder(a.sortOrder, b.sortOrder));
}

/** Section id → outline number ("2", "2.1"): the 1-based position among its siblings, after its parent's number. */
export function outlineNumbers(sections: Section[]): Map<string, string> {
  const out = new Map<string, string>();
  const ids = new Set(sections.map((s) => s.id));
  const walk = (parentId: string | null, prefix: string) => {
    const children = bySortOrder(sections.filter((s) => (s.parentId && ids.has(s.parentId) ? s.parentId : null) === parentId));
    children.forEach((s, i) => {
      const number = prefix ? `${prefix}.${i + 1}` : String(i + 1);
      if (out.has(s.id)) return;
      out.set(s.id, number);
      walk(s.id, number);
    });
  };
  walk(null, '');
  return out;
}

/** Sections in outline order with their depth and outline number. */
export function sectionTree(sections: Section[]): { section: Section; depth: number; number: string }[] {
  const numbers = outlineNumbers(sections);
  return sections
    .filter((s) => numbers.has(s.id))
    .map((section) => {
      const number = numbers.get(section.id)!;
      return { section, number, depth: number.split('.').length - 1 };
    })
    .sort((a, b) => {
      const x = a.number.split('.').map(Number);
      const y = b.number.split('.').map(Number);
      for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
      return x.length - y.length;
    });
}

/**
 * "{origin meeting number, else this meeting's}.{section outline number, else 0}.{position in the section}",
 * for example 12.2.3.
 */
export function itemNumber(item: Item, items: Item[], sections: Section[], meetingNumber: number): string {
  const outline = outlineNumbers(sections);
  const section = item.sectionId ? outline.get(item.sectionId) : undefined;
  const siblings = bySortOrder(items.filter((i) => i.sectionId === item.sectionId));
  const position = siblings.findIndex((i) => i.id === item.id) + 1;
  return `${item.originMeetingNumber ?? meetingNumber}.${section ?? 0}.${position}`;
}

/**
 * The coming dates of a recurring meeting: the next 12 steps of its frequency from the meeting date,
 * keeping those after now.
 */
export function comingOccurrences(meeting: Pick<Meeting, 'meetingDate' | 'isRecurring' | 'recurrenceFrequency'>, now = new Date()): string[] {
  if (!meeting.isRecurring || !meeting.recurrenceFrequency || !/^\d{4}-\d{2}-\d{2}$/.test(meeting.meetingDate)) return [];
  const out: string[] = [];
  for (let n = 1; n <= 12; n++) {
    const date =
      meeting.recurrenceFrequency === 'monthly'
        ? addMonths(meeting.meetingDate, n)
        : addDays(meeting.meetingDate, n * (meeting.recurrenceFrequency === 'daily' ? 1 : meeting.recurrenceFrequency === 'weekly' ? 7 : 14));
    if (calendarDateToUtc(date).getTime() > now.getTime()) out.push(date);
  }
  return out;
}

/** What typing into a prefix field keeps: the letters A to Z, upper-cased, at most six. */
export function typePrefixInput(typed: string): string {
  return typed.toUpperCase().replace(/[^A-Z]/g, '').slice(0, 6);
}

/** A real calendar date written YYYY-MM-DD. */
export function isValidDate(value: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(value)) return false;
  const d = calendarDateToUtc(value);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === value;
}

export interface MeetingForm {
  meetingTypeId: string;
  title: string;
  meetingDate: string;
  startTime: string;
  endTime: string;
  location: string;
  overview: string;
  isRecurring: boolean;
  recurrenceFrequency: Frequency;
}

/** Field errors of the meeting form (none when it may be sent). */
export function validateMeeting(form: MeetingForm): Record<string, string> {
  const errors: Record<string, string> = {};
  if (!form.meetingTypeId) errors.meetingTypeId = 'Meeting type is required.';
  if (!form.title.trim()) errors.title = 'Title is required.';
  if (!form.meetingDate) errors.meetingDate = 'Meeting date is required.';
  else if (!isValidDate(form.meetingDate)) errors.meetingDate = 'Please select a valid date.';
  return errors;
}

/** The label of an item in a delete question: the first 50 characters of its description. */
export function itemLabel(description: string): string {
  return description.slice(0, 50);
}

/** What the meeting page loads: the create form, or a saved meeting with its agenda. */
export interface MeetingPageData {
  meeting?: Meeting;
  form?: MeetingForm;
  attendees?: Attendee[];
  sections?: Section[];
  items?: Item[];
  attachments?: Attachment[];
  templates?: Record<string, { name: string | null; sections: Section[] }>;
  meetingTypes: MeetingType[];
  usersByOrg: OrganisationPeople[];
  distributionGroups: PeopleGroup[];
  optedOutUserIds: string[];
  canEdit?: boolean;
  canManageActions?: boolean;
  canCreate?: boolean;
  canDelete?: boolean;
  isMostRecent?: boolean;
  archived?: boolean;
  project?: { name: string };
  projectAddress?: string | null;
}


/** An action item as the actions page lists it. */
export type ActionItem = Item & {
  meetingId: string;
  meetingNumber: number;
  meetingTypePrefix: string | null;
  meetingTypeName: string;
  sectionTitle: string | null;
  responsibilityName: string | null;
};

/** A section of one of the project's meetings, as the actions page receives them. */
export type ActionSection = Section & { meetingId: string };

/** A row of the actions page: the action's latest copy with its item number and whether it is overdue. */
export type ListedAction = ActionItem & { itemNumber: string; overdue: boolean };

/**
 * One row per action: an item carried into a later meeting is listed as its latest copy only, numbered
 * as in that meeting (which keeps the number of the meeting where the action was raised). An action is
 * overdue when its due date is before `today` and it is not closed.
 */
export function listActions(items: ActionItem[], sections: ActionSection[], today: string): ListedAction[] {
  const carried = new Set(items.map((i) => i.sourceItemId).filter((id): id is string => !!id));
  const byMeeting = <T extends { meetingId: string }>(list: T[]) => {
    const out = new Map<string, T[]>();
    for (const x of list) out.set(x.meetingId, [...(out.get(x.meetingId) ?? []), x]);
    return out;
  };
  const meetingItems = byMeeting(items);
  const meetingSections = byMeeting(sections);
  return items
    .filter((i) => !carried.has(i.id))
    .map((i) => ({
      ...i,
      itemNumber: itemNumber(i, meetingItems.get(i.meetingId) ?? [], meetingSections.get(i.meetingId) ?? [], i.meetingNumber),
      overdue: i.status !== 'closed' && !!i.dueDate && i.dueDate < today,
    }));
}

/**
 * The meeting page's edits as one text, to compare with what was loaded: the form, who attends and how,
 * and (while the meeting is being created) its items.
 */
export function pendingEdits(form: MeetingForm, attendees: Attendee[], items: Item[]): string {
  return JSON.stringify([
    form,
    attendees.map((a) => [a.orgUserId, a.attendanceStatus]),
    items.map(({ sectionId, description, responsibility, responsibilityUserId, dueDate, priority, status }) => [
      sectionId, description, responsibility, responsibilityUserId, dueDate, priority, status,
    ]),
  ]);
}
