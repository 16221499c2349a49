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
