// Inspections: records, labels, progress, what counts as answered, the completion rule and the
// template editor's checks and ordering.
import { labelOptions } from '$lib/shared/forms/options';

export type InspectionStatus = 'in_progress' | 'completed' | 'closed';
export type ItemType = 'pass_fail' | 'text' | 'number' | 'date' | 'select';
export type PassFail = 'pass' | 'fail' | 'na';

export const STATUS_LABELS: Record<InspectionStatus, string> = {
  in_progress: 'In Progress',
  completed: 'Completed',
  closed: 'Closed',
};
export const ITEM_TYPE_LABELS: Record<ItemType, string> = {
  pass_fail: 'Pass/Fail',
  text: 'Text',
  number: 'Number',
  date: 'Date',
  select: 'Select',
};
export const ITEM_TYPE_OPTIONS = labelOptions(ITEM_TYPE_LABELS);
export const RESULT_LABELS: Record<PassFail, string> = { pass: 'Pass', fail: 'Fail', na: 'N/A' };

export interface Category {
  id: string;
  projectId: string | null;
  name: string;
  description: string | null;
  colour: string | null;
  templateCount: number;
  isActive?: boolean;
}

export interface TemplateItem {
  id: string;
  label: string;
  type: ItemType;
  options: string[] | null;
  responsibleOrgId: string | null;
  isRequired: boolean;
  sortOrder: number;
}
export interface TemplateSection {
  id: string;
  name: string;
  sortOrder: number;
  items: TemplateItem[];
}
export interface Template {
  id: string;
  projectId: string | null;
  name: string;
  categoryId: string;
  categoryName: string;
  categoryColour: string | null;
  description: string | null;
  version: number;
  sourceTemplateId: string | null;
  itemCount: number;
  sections?: TemplateSection[];
}

export interface Inspection {
  id: string;
  planId: string | null;
  planName: string | null;
  templateId: string;
  templateVersion: number;
  templateName: string;
  locationId: string | null;
  locationName: string;
  locationBreadcrumb: string;
  name: string | null;
  displayName: string;
  status: InspectionStatus;
  inspectorId: string | null;
  inspectorName: string;
  dueDate: string | null;
  isOverdue: boolean;
  completedAt: string | null;
  completedById: string | null;
  completedByName: string;
  closedAt: string | null;
  closedById: string | null;
  closedByName: string;
  itemsTotal: number;
  itemsCompleted: number;
  openObservationCount: number;
  createdAt: string;
  activityLog?: { fromStatus: string | null; toStatus: InspectionStatus; timestamp: string; userName: string }[];
}

export interface StoredRef {
  id: string;
  fileKey: string | null;
  fileName: string;
  fileSize: number | null;
  contentType: string | null;
}
export interface ItemPhoto extends StoredRef {
  documentId: string;
}
export interface ItemAttachment extends StoredRef {
  referenceType: 'file' | 'document' | 'whiteboard' | 'project-photo';
  referenceId: string | null;
}

export interface InspectionItem {
  id: string;
  sectionId: string | null;
  label: string;
  type: ItemType;
  options: string[] | null;
  result: PassFail | null;
  value: string | null;
  notes: string | null;
  responsibleOrgName: string | null;
  isCustom: boolean;
  isRequired: boolean;
  sortOrder: number;
  photos: ItemPhoto[];
  attachments: ItemAttachment[];
  linkedObservations: LinkedObservation[];
}

export type ObservationPriority = 'critical' | 'high' | 'medium' | 'low';
export const PRIORITY_LABELS: Record<ObservationPriority, string> = { critical: 'Critical', high: 'High', medium: 'Medium', low: 'Low' };
export interface LinkedObservation {
  id: string;
  observationNumber: number;
  status: string;
  description: string;
}

/** How the report and the item name an observation: "OBS-{n} - {description} ({status})", the description cut to `max` characters. */
export function observationLine(o: LinkedObservation, max = 80): string {
  const status = o.status.replace(/_/g, ' ');
  const d = o.description.trim();
  if (!d) return `OBS-${o.observationNumber} (${status})`;
  return `OBS-${o.observationNumber} - ${d.length > max ? `${d.slice(0, max - 3)}...` : d} (${status})`;
}

/** The observations raised from the items that are not closed yet. */
export function openObservationCount(items: Pick<InspectionItem, 'linkedObservations'>[]): number {
  return items.reduce((n, i) => n + (i.linkedObservations ?? []).filter((o) => o.status !== 'closed').length, 0);
}

export interface Signature {
  toStatus: InspectionStatus;
  signerName: string | null;
  signature: string | null;
  timestamp: string;
  userName: string;
}

export interface ActivityRow {
  id: string;
  inspectionItemId: string;
  userName: string;
  action: string;
  previousValue: string | null;
  newValue: string | null;
  comment: string | null;
  dateCreated: string;
}

/** What one activity entry did, in the item's activity panel: "result -> Pass", "value -> 80", "note -> ...". */
export function activityChange(a: Pick<ActivityRow, 'action' | 'newValue' | 'comment'>): string {
  switch (a.action) {
    case 'result_changed': return `result -> ${a.newValue ? (RESULT_LABELS[a.newValue as PassFail] ?? a.newValue) : '—'}`;
    case 'value_changed': return `value -> ${a.newValue || '(empty)'}`;
    case 'notes_changed': return `note -> ${a.newValue || '(empty)'}`;
    case 'rejected': return a.comment ? `rejected - "${a.comment}"` : 'rejected';
    default: return a.action.replaceAll('_', ' ');
  }
}

export interface PdfHeader {
  hostOrg?: { name: string; address: string };
  project?: { name: string; address: string };
}

export interface InspectionPageData {
  inspection: Inspection;
  sections: { id: string; name: string; sortOrder: number }[];
  items: InspectionItem[];
  signatures: Signature[];
  pdfHeader: PdfHeader;
  canExecute: boolean;
  canManage: boolean;
  canAnswer: boolean;
  canRaiseObservations: boolean;
  canCloseObservations: boolean;
  archived: boolean;
}

/** Answered: a pass/fail item has a result; any other item a value that is not empty. */
export function isAnswered(item: Pick<InspectionItem, 'type' | 'result' | 'value'>): boolean {
  return item.type === 'pass_fail' ? item.result !== null : item.value !== null && item.value !== '';
}

/** Answered over total as a whole percentage; 0 without items. */
export function progressPercent(answered: number, total: number): number {
  return total === 0 ? 0 : Math.round((answered / total) * 100);
}

/** The message that holds completion back, or null when every required item is answered. */
export function completionBlocker(items: InspectionItem[]): string | null {
  const open = items.filter((i) => i.isRequired && !isAnswered(i)).length;
  if (open === 0) return null;
  return `${open} required ${open === 1 ? 'item' : 'items'} still incomplete`;
}

/** The items of each section in order; items without a section come last under "Custom Items". */
export function groupBySection(
  sections: { id: string; name: string; sortOrder: number }[],
  items: InspectionItem[],
): { id: string; name: string; items: InspectionItem[] }[] {
  const ordered = [...sections].sort((a, b) => a.sortOrder - b.sortOrder);
  const out = ordered.map((s) => ({ id: s.id, name: s.name, items: items.filter((i) => i.sectionId === s.id).sort((a, b) => a.sortOrder - b.sortOrder) }));
  const known = new Set(ordered.map((s) => s.id));
  const loose = items.filter((i) => !i.sectionId || !known.has(i.sectionId));
  if (loose.length) out.push({ id: 'custom', name: 'Custom Items', items: loose });
  return out.filter((s) => s.items.length > 0);
}

/** The text an item's answer shows in lists and the report. */
export function answerText(item: Pick<InspectionItem, 'type' | 'result' | 'value'>): string {
  if (item.type === 'pass_fail') return item.result ? RESULT_LABELS[item.result] : '—';
  return item.value === null || item.value === '' ? '—' : item.value;
}

// ---- Template editor

export interface DraftItem {
  key: string;
  label: string;
  type: ItemType;
  options: string[] | null;
  isRequired: boolean;
}
export interface DraftSection {
  key: string;
  name: string;
  items: DraftItem[];
}

/** The first fault of a template as the editor reports it, or null. */
export function templateProblem(name: string, categoryId: string, sections: DraftSection[]): string | null {
  if (!name.trim()) return 'Template name is required';
  if (!categoryId) return 'Category is required';
  if (sections.some((s) => !s.name.trim())) return 'All sections must have a name';
  for (const s of sections) {
    if (s.items.some((i) => !i.label.trim())) return `All items in "${s.name.trim()}" must have a label`;
    for (const i of s.items) {
      if (i.type !== 'select') continue;
      if (!i.options || i.options.length === 0) return `Select item "${i.label.trim()}" requires at least one option`;
      if (i.options.some((o) => !o.trim())) return `Select item "${i.label.trim()}" has empty options`;
    }
  }
  return null;
}

/** An item switched to another type: a select item gets one empty option when it has none; others lose theirs. */
export function withType(item: DraftItem, type: ItemType): DraftItem {
  if (type === 'select') return { ...item, type, options: item.options && item.options.length ? item.options : [''] };
  return { ...item, type, options: null };
}

/** Moves the entry at `from` to `to` (clamped), answering a new list. */
export function moved<T>(list: T[], from: number, to: number): T[] {
  const target = Math.max(0, Math.min(list.length - 1, to));
  if (from === target || from < 0 || from >= list.length) return list;
  const out = [...list];
  const [entry] = out.splice(from, 1);
  out.splice(target, 0, entry);
  return out;
}

/** The body a template is saved with: sections and items numbered in their order. */
export function templateBody(name: string, categoryId: string, description: string, sections: DraftSection[]) {
  return {
    name: name.trim(),
    categoryId,
    description: description.trim() || null,
    sections: sections.map((s, si) => ({
      name: s.name.trim(),
      sortOrder: si + 1,
      items: s.items.map((i, ii) => ({
        label: i.label.trim(),
        type: i.type,
        options: i.type === 'select' ? (i.options ?? []).map((o) => o.trim()) : null,
        isRequired: i.isRequired,
        sortOrder: ii + 1,
      })),
    })),
  };
}

/** A file name for the report: characters outside A–Z, a–z, 0–9 become "_", then the date. */
export function reportFileName(displayName: string, date: string): string {
  return `${displayName.replace(/[^A-Za-z0-9]/g, '_')}_${date}.pdf`;
}

// ---- Plans

export type PlanType = 'location_based' | 'frequency' | 'one_off';
export type Frequency = 'daily' | 'weekly' | 'fortnightly' | 'monthly' | 'quarterly' | 'six_monthly' | 'annually';
export type SubmissionMode = 'shared' | 'per_inspector';

export const PLAN_TYPE_LABELS: Record<PlanType, string> = { location_based: 'Location-Based', frequency: 'Frequency', one_off: 'One-Off' };
export const FREQUENCY_LABELS: Record<Frequency, string> = {
  daily: 'Daily',
  weekly: 'Weekly',
  fortnightly: 'Fortnightly',
  monthly: 'Monthly',
  quarterly: '3-Monthly',
  six_monthly: '6-Monthly',
  annually: 'Annually',
};
export const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
export const SUBMISSION_MODE_LABELS: Record<SubmissionMode, string> = {
  shared: 'One inspection per period — first submission satisfies the plan.',
  per_inspector: 'Each inspector submits their own copy (e.g. Supervisor Daily Checklist).',
};

export interface Plan {
  id: string;
  templateId: string;
  templateName: string;
  name: string;
  planType: PlanType;
  frequency: Frequency | null;
  dayOfWeek: number | null;
  startDate: string | null;
  endDate: string | null;
  locationId: string | null;
  locationName: string;
  inspectorOrgId: string;
  defaultInspectorId: string | null;
  submissionMode: SubmissionMode;
  isActive: boolean;
  matchingLocationCount: number;
  matchingLocationIds: string[];
  ownerName: string;
  nextDueDate: string | null;
  isOverdue: boolean;
}

/** The plan list's one-line summary of when and where a plan runs. */
export function planSummary(plan: Pick<Plan, 'planType' | 'frequency' | 'dayOfWeek' | 'startDate' | 'endDate' | 'locationName' | 'matchingLocationCount'>): string {
  if (plan.planType === 'one_off') return plan.locationName ? `One-off at ${plan.locationName}` : 'One-off';
  if (plan.planType === 'location_based') {
    const n = plan.matchingLocationCount;
    return n === 0 ? 'No locations selected' : `${n} matching location${n === 1 ? '' : 's'}`;
  }
  let out = plan.frequency ? FREQUENCY_LABELS[plan.frequency] : '';
  if (plan.frequency === 'weekly' && plan.dayOfWeek !== null) out += ` (${WEEKDAYS[plan.dayOfWeek]})`;
  if (plan.startDate) out += ` from ${plan.startDate}`;
  if (plan.endDate) out += ` to ${plan.endDate}`;
  if (plan.locationName) out += ` at ${plan.locationName}`;
  return out;
}

export interface PlanDraft {
  name: string;
  templateId: string;
  planType: PlanType;
  frequency: Frequency;
  dayOfWeek: number;
  startDate: string;
  endDate: string;
  locationId: string;
  inspectorOrgId: string;
  submissionMode: SubmissionMode;
  isActive: boolean;
  matchingLocationIds: string[];
}

/** The first fault of a plan as the editor reports it, or null. */
export function planProblem(p: PlanDraft): string | null {
  if (!p.name.trim()) return 'Plan name is required';
  if (!p.templateId) return 'Please select a template';
  if (p.planType === 'frequency' && !p.startDate) return 'Start date is required for frequency plans';
  if (p.planType === 'one_off' && !p.locationId) return 'Please select a location for one-off plans';
  if (!p.inspectorOrgId) return 'Please select an inspector organisation';
  return null;
}

/** The body a plan is saved with: only what its type uses, the rest null. */
export function planBody(p: PlanDraft) {
  const base = {
    name: p.name.trim(),
    templateId: p.templateId,
    planType: p.planType,
    isActive: p.isActive,
    inspectorOrgId: p.inspectorOrgId,
    defaultInspectorId: null,
    submissionMode: p.submissionMode,
  };
  if (p.planType === 'location_based')
    return { ...base, matchingLocationIds: p.matchingLocationIds, frequency: null, dayOfWeek: null, startDate: null, endDate: null, locationId: null };
  if (p.planType === 'frequency')
    return {
      ...base,
      frequency: p.frequency,
      dayOfWeek: p.frequency === 'weekly' ? p.dayOfWeek : null,
      startDate: p.startDate,
      endDate: p.endDate || null,
      locationId: p.locationId || null,
      matchingLocationIds: [],
    };
  return { ...base, locationId: p.locationId, frequency: null, dayOfWeek: null, startDate: null, endDate: null, matchingLocationIds: [] };
}

// ---- Due work and the dashboard

export interface DueRow {
  planId: string;
  planName: string;
  locationId: string | null;
  templateName: string;
  locationBreadcrumb: string;
  dueDate: string | null;
  daysOverdue?: number;
}
export type InProgressRow = Inspection & { inspectionId: string };
export type DueGroup = 'overdue' | 'due_today' | 'upcoming' | 'available';
export interface MyInspections {
  groups: { in_progress: InProgressRow[]; overdue: DueRow[]; due_today: DueRow[]; upcoming: DueRow[]; available: DueRow[]; completed: InProgressRow[] };
  scope: 'mine' | 'team';
  today: string;
  canExecute: boolean;
}
export const DUE_GROUP_LABELS: Record<DueGroup, string> = { overdue: 'Overdue', due_today: 'Due Today', upcoming: 'Upcoming', available: 'Available' };

export interface CalendarItem {
  planId: string;
  planName: string | null;
  dueDate: string;
  inspectionStatus: InspectionStatus | null;
  inspectionId: string | null;
  locationBreadcrumb: string;
}
export type CalendarTone = 'green' | 'blue' | 'red' | 'amber' | 'grey';
/** A calendar entry's colour: done green, running blue, else red when past, amber today, grey later. */
export function calendarTone(item: Pick<CalendarItem, 'dueDate' | 'inspectionStatus'>, today: string): CalendarTone {
  if (item.inspectionStatus === 'completed' || item.inspectionStatus === 'closed') return 'green';
  if (item.inspectionStatus === 'in_progress') return 'blue';
  if (item.dueDate < today) return 'red';
  return item.dueDate === today ? 'amber' : 'grey';
}

const STREAK_UNITS: Record<Frequency, [string, string]> = {
  daily: ['day', 'days'],
  weekly: ['week', 'weeks'],
  fortnightly: ['fortnight', 'fortnights'],
  monthly: ['month', 'months'],
  quarterly: ['period', 'periods'],
  six_monthly: ['period', 'periods'],
  annually: ['year', 'years'],
};
/** "Weekly · last 8 weeks". */
export function streakLabel(frequency: Frequency, periods: number): string {
  const [one, many] = STREAK_UNITS[frequency];
  return `${FREQUENCY_LABELS[frequency]} · last ${periods} ${periods === 1 ? one : many}`;
}

export interface Dashboard {
  stats: { inProgress: number; completed: number; closed: number; activePlans: number; totalIssuesOpen: number };
  today: string;
  calendarItems: CalendarItem[];
  buildingProgress: { locationId: string; name: string; total: number; completed: number; percentage: number }[];
  recurringStreaks: { planId: string; planName: string; frequency: Frequency; compliancePercent: number; periods: { dueDate: string; kept: boolean; inspectionId: string | null }[] }[];
  canExecute: boolean;
  canManage: boolean;
  adHocTemplates: { id: string; name: string }[];
}

export interface MyItem {
  id: string;
  inspectionId: string;
  inspectionName: string;
  inspectionStatus: InspectionStatus;
  label: string;
  type: ItemType;
  result: PassFail | null;
  value: string | null;
  locationBreadcrumb: string;
}
