// The document register's records, revision labels, the upload batch's number check and readiness texts.
import { formatFileSize } from '$lib/shared/sizes';
import { plural } from '$lib/shared/plural';

export interface RegisterRow {
  id: string;
  registerId: string;
  documentId: string;
  documentNumber: string;
  documentName: string;
  fileName: string;
  revision: string;
  revisionDate: string | null;
  status: string | null;
  statusStyle: string;
  discipline: string | null;
  type: string | null;
  typeId: string | null;
  statusId: string | null;
  disciplineId: string | null;
  notes: string;
  registered: number;
  obsolete: number;
  dateModified: string;
  dateCreated: string;
  createdBy: string;
  size: number | null;
  contentType: string;
  storageKey: string;
  hasThumbnail: boolean;
  thumbnailStorageKey: string | null;
  organisation: string;
  organisationId: string;
  authorOrganisationId: string;
  projectId: string;
  author: { name: string; email?: string; organisation?: string; organisationUserId?: string };
  hasMail: boolean;
  isOlderRevision?: boolean;
}

export interface RevisionEntry {
  documentId: string;
  revision: string;
  revisionDate: string | null;
  hasMail: boolean;
}

export interface CatalogueEntry {
  id: string;
  name: string;
  description: string | null;
  projectId: string | null;
  level: 'organisation' | 'project';
  documentStatusStyle?: string;
}

export interface Permissions {
  canUpload: boolean;
  canRegister: boolean;
  canDelete: boolean;
}

export interface ProjectInfo {
  id: string;
  name: string;
  archivedAt: string | null;
}

/** The register's route data as the service sends it: every revision once, by number and oldest first, each marked whether it is its chain's latest. */
export interface RegisterReply extends Catalogue {
  documents: { allDocuments: RegisterRow[] };
  documentStatuses: CatalogueEntry[];
  permissions: Permissions;
  project: ProjectInfo;
}

export interface RegisterPageData extends Catalogue {
  documents: { data: RegisterRow[]; allDocuments: RegisterRow[] };
  revisionHistory: Record<string, RevisionEntry[]>;
  documentStatuses: CatalogueEntry[];
  permissions: Permissions;
  project: ProjectInfo;
}

/** The register page's data from the reply: the latest revision of each chain, and each number's chain oldest first. */
export function registerPageData<R extends RegisterReply>(reply: R): Omit<R, 'documents'> & RegisterPageData {
  const all = reply.documents.allDocuments;
  const data: RegisterRow[] = [];
  const revisionHistory: Record<string, RevisionEntry[]> = Object.create(null);
  for (const row of all) {
    if (!row.isOlderRevision) data.push(row);
    (revisionHistory[row.documentNumber] ??= []).push({ documentId: row.id, revision: row.revision, revisionDate: row.revisionDate, hasMail: row.hasMail });
  }
  return { ...reply, documents: { data, allDocuments: all }, revisionHistory };
}

export interface Catalogue {
  documentTypes: CatalogueEntry[];
  documentStatuses: CatalogueEntry[];
  documentDisciplines: CatalogueEntry[];
  organisations: { id: string; name: string }[];
}

export interface UploadPageData extends Catalogue {
  hasDocumentSettings: boolean;
  hasOrgTemplates: boolean;
  organisationId: string;
  permissions: Permissions;
  project: ProjectInfo;
}

export interface DocumentPageData extends Catalogue {
  document: RegisterRow;
  revisions: RegisterRow[];
  permissions: Permissions;
  project: ProjectInfo;
}

/** The nine fields the edit forms keep a working and a saved copy of. */
export interface EditableFields {
  documentNumber: string;
  title: string;
  typeId: string;
  revision: string;
  revisionDate: string;
  statusId: string;
  disciplineId: string;
  authorOrganisationId: string;
  notes: string;
}

export function editableFields(row: Pick<RegisterRow, 'documentNumber' | 'documentName' | 'typeId' | 'revision' | 'revisionDate' | 'statusId' | 'disciplineId' | 'authorOrganisationId' | 'notes'>): EditableFields {
  return {
    documentNumber: row.documentNumber,
    title: row.documentName,
    typeId: row.typeId ?? '',
    revision: row.revision,
    revisionDate: row.revisionDate ? row.revisionDate.slice(0, 10) : '',
    statusId: row.statusId ?? '',
    disciplineId: row.disciplineId ?? '',
    authorOrganisationId: row.authorOrganisationId,
    notes: row.notes,
  };
}

/** The body of POST /api/documents/register: empty ids as null, texts as they are. */
export function registerBody(id: string, f: EditableFields) {
  return {
    id,
    documentNumber: f.documentNumber.trim(),
    title: f.title,
    typeId: f.typeId || null,
    revision: f.revision.trim(),
    revisionDate: f.revisionDate || null,
    statusId: f.statusId || null,
    disciplineId: f.disciplineId || null,
    authorOrganisationId: f.authorOrganisationId || null,
    notes: f.notes,
  };
}

export function sameFields(a: EditableFields, b: EditableFields): boolean {
  return (Object.keys(a) as (keyof EditableFields)[]).every((k) => a[k] === b[k]);
}

function increment(text: string, zero: string, last: string, first: string): string {
  const chars = [...text];
  for (let i = chars.length - 1; i >= 0; i--) {
    if (chars[i] !== last) {
      chars[i] = String.fromCharCode(chars[i].charCodeAt(0) + 1);
      return chars.join('');
    }
    chars[i] = zero;
  }
  return first + chars.join('');
}

/**
 * The label after a revision label: digits count on (09 → 10); capital letters count like spreadsheet
 * columns (Z → AA, AZ → BA); digits then Z give the next number then A (1Z → 2A); digits then letters not
 * ending in Z take the next last letter (2AB → 2AC); anything else gets A appended (P1 → P1A, '' → A).
 * Digits then letters ending in Z (2AZ) have none: null, the user types one.
 */
export function nextRevisionLabel(label: string): string | null {
  if (label === '') return 'A';
  if (/^\d+$/.test(label)) return increment(label, '0', '9', '1');
  if (/^[A-Z]+$/.test(label)) return increment(label, 'A', 'Z', 'A');
  const m = /^(\d+)([A-Z]+)$/.exec(label);
  if (m) {
    if (m[2] === 'Z') return `${increment(m[1], '0', '9', '1')}A`;
    if (m[2].endsWith('Z')) return null;
    return label.slice(0, -1) + String.fromCharCode(label.charCodeAt(label.length - 1) + 1);
  }
  return `${label}A`;
}

/** A size in the register: one decimal in the largest unit; "- -" when missing. */
export function registerSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return '- -';
  return bytes < 1024 ? `${bytes.toFixed(1)} B` : formatFileSize(bytes, 1);
}

/** Numbers used by two or more items of a batch, with how many use each (trimmed; empty ones ignored). */
export function duplicateNumbers(numbers: string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const n of numbers.map((x) => x.trim()).filter(Boolean)) counts.set(n, (counts.get(n) ?? 0) + 1);
  return new Map([...counts].filter(([, k]) => k > 1));
}

export function duplicateBanner(duplicates: Map<string, number>): string {
  return `${duplicates.size} duplicate Doc Number${duplicates.size === 1 ? '' : 's'} in this upload batch`;
}

export function duplicateText(duplicates: Map<string, number>): string {
  const list = [...duplicates].map(([n, k]) => `"${n}" (${k} files)`).join(', ');
  return `Duplicate Doc Numbers in this batch: ${list}. Each document must have a unique Doc Number before it can be registered.`;
}

export type UploadStatus = 'uploading' | 'uploaded' | 'processing' | 'check' | 'success' | 'error';

/** What a number's badge says in the batch: nothing, Duplicate, …, New, Rev {r} or Existing. */
export function numberBadge(number: string, duplicates: Map<string, number>, known: Map<string, { revision?: string } | null>): { text: string; variant: string } | null {
  const n = number.trim();
  if (n.length < 2) return null;
  if (duplicates.has(n)) return { text: 'Duplicate', variant: 'destructive' };
  if (!known.has(n)) return { text: '…', variant: 'outline' };
  const match = known.get(n);
  if (!match) return { text: 'New', variant: 'success' };
  return match.revision ? { text: `Rev ${match.revision}`, variant: 'secondary' } : { text: 'Existing', variant: 'secondary' };
}

interface ItemState {
  uploadStatus: UploadStatus;
  unsaved: boolean;
}

function counts(items: ItemState[]) {
  const c = { unsaved: 0, check: 0, uploading: 0, uploaded: 0, processing: 0, error: 0 };
  for (const i of items) {
    if (i.uploadStatus === 'check') c.check++;
    else if (i.unsaved) c.unsaved++;
    else if (i.uploadStatus === 'uploading') c.uploading++;
    else if (i.uploadStatus === 'uploaded') c.uploaded++;
    else if (i.uploadStatus === 'processing') c.processing++;
    else if (i.uploadStatus === 'error') c.error++;
  }
  return c;
}

function reasons(c: ReturnType<typeof counts>): string[] {
  const v = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
  const out: string[] = [];
  if (c.unsaved) out.push(v(c.unsaved, 'is unsaved', 'are unsaved'));
  if (c.check) out.push(v(c.check, 'needs review', 'need review'));
  if (c.uploading) out.push(v(c.uploading, 'is uploading', 'are uploading'));
  if (c.uploaded) out.push(v(c.uploaded, 'needs completion', 'need completion'));
  if (c.processing) out.push(v(c.processing, 'is processing', 'are processing'));
  if (c.error) out.push(v(c.error, 'has errors', 'have errors'));
  return out;
}

/** Why the batch can (not) be registered: every item counts. `ok` is true when it can. */
export function registerHint(all: ItemState[], selected: number): { ok: boolean; text: string } {
  if (all.length === 0 || selected === 0) return { ok: false, text: 'No documents to register' };
  const c = counts(all);
  const why = reasons(c);
  if (why.length === 0) {
    const n = all.length;
    return { ok: true, text: `All ${n} ${n === 1 ? 'document is' : 'documents are'} ready for registration` };
  }
  const save = c.unsaved || c.check;
  const x = c.unsaved + c.check === 1 ? 'the document' : 'documents';
  return {
    ok: false,
    text: `Cannot register: ${why.join(', ')}.${save ? ` Click "Save Changes" to make ${x} ready.` : ' All documents must have "Ready" status and Selected.'}`,
  };
}

/** Why the selection can (not) be saved in temporary files: only the selected items count. */
export function parkHint(selected: ItemState[], batchSize: number): { ok: boolean; text: string } {
  if (batchSize === 0) return { ok: false, text: 'No documents to save' };
  if (selected.length === 0) return { ok: false, text: 'Select documents to save in temporary files' };
  const c = counts(selected);
  const why = reasons(c);
  if (why.length === 0) return { ok: true, text: `Save ${plural(selected.length, 'document')} in temporary files` };
  const save = c.unsaved || c.check;
  const x = c.unsaved + c.check === 1 ? 'the document' : 'documents';
  return {
    ok: false,
    text: `Cannot save: ${why.join(', ')}.${save ? ` Click "Save Changes" to make ${x} ready.` : ' All selected documents must have "Ready" status.'}`,
  };
}

export const STATUS_BADGES: Record<UploadStatus, { text: string; variant: string }> = {
  uploading: { text: 'Uploading', variant: 'outline' },
  uploaded: { text: 'Uploaded', variant: 'secondary' },
  processing: { text: 'AI Processing', variant: 'secondary' },
  check: { text: 'Check', variant: 'warning' },
  success: { text: 'Ready', variant: 'success' },
  error: { text: 'Error', variant: 'destructive' },
};

/** What POST /api/documents/{id}/process answers in `data`: the fields read from the document's title block. */
export interface ExtractedFields {
  documentNumber: string;
  revision: string;
  revisionDate: string;
  title: string;
  discipline: string;
  disciplineId: string | null;
  type: string;
  typeId: string | null;
  status: string;
  statusId: string | null;
  hasTextLayer?: boolean;
}

/** What the first processed document of a batch teaches about the rest. */
export interface LearnedPatterns {
  documentNumberExample?: string;
  documentNumberFormat?: string;
  revisionExample?: string;
  revisionFormat?: 'letter' | 'number' | 'mixed';
  dateFormat?: 'YYYY-MM-DD' | 'DD/MM/YYYY' | 'MM/DD/YYYY' | 'text';
  discipline?: string;
  documentType?: string;
}

const NUMBER_FORMATS: [RegExp, string][] = [
  [/^[A-Z]-\d{3}$/, 'Single letter prefix with hyphen and 3 digits'],
  [/^[A-Z]-\d{2}$/, 'Single letter prefix with hyphen and 2 digits'],
  [/^[A-Z]{2}-\d{3}$/, 'Two letter prefix with hyphen and 3 digits'],
  [/^[A-Z]-\d{3}-\d{2}$/, 'Letter prefix with hyphen, 3 digits, hyphen, and 2 digit sub-number'],
  [/^[A-Z]{2}-[A-Z]-\d{3}$/, 'Two letter type, letter discipline, and 3 digits'],
  [/^[A-Z0-9-]+$/, 'Alphanumeric with hyphens'],
];

/** A field of a processing result under either of its spellings ("Document Number" or documentNumber). */
function field(result: Record<string, unknown>, spaced: string, camel: string): string {
  const v = result[spaced] ?? result[camel];
  return typeof v === 'string' ? v.trim() : '';
}

/**
 * The patterns learned from the first document's result, with the names of what was learned; null when
 * neither a number format, a revision format, a date format nor a discipline came out of it.
 */
export function learnPatterns(result: Record<string, unknown>): { patterns: LearnedPatterns; learned: string[] } | null {
  const patterns: LearnedPatterns = {};
  const learned: string[] = [];
  const number = field(result, 'Document Number', 'documentNumber');
  if (number) {
    const format = NUMBER_FORMATS.find(([re]) => re.test(number));
    patterns.documentNumberExample = number;
    patterns.documentNumberFormat = format ? `${format[1]} (e.g., "${number}")` : `Similar format to "${number}"`;
    learned.push('doc number format');
  }
  const revision = field(result, 'Revision', 'revision').toUpperCase();
  if (revision) {
    patterns.revisionExample = revision;
    patterns.revisionFormat = /^[A-Z]+$/.test(revision) ? 'letter' : /^\d+$/.test(revision) ? 'number' : 'mixed';
    learned.push('revision format');
  }
  const date = field(result, 'Revision Date', 'revisionDate');
  if (date) {
    const dmy = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(date);
    if (/^\d{4}-\d{2}-\d{2}$/.test(date)) patterns.dateFormat = 'YYYY-MM-DD';
    else if (dmy) patterns.dateFormat = Number(dmy[1]) > 12 ? 'DD/MM/YYYY' : Number(dmy[2]) > 12 ? 'MM/DD/YYYY' : 'DD/MM/YYYY';
    else patterns.dateFormat = 'text';
    learned.push('date format');
  }
  const discipline = field(result, 'Discipline', 'discipline');
  if (discipline) {
    patterns.discipline = discipline;
    learned.push('discipline');
  }
  const type = field(result, 'Type', 'type');
  if (type) patterns.documentType = type;
  return learned.length ? { patterns, learned } : null;
}

const PREFERRED_STATUSES = ['draft', 'for review', 'preliminary', 'issued for review', 'for approval', 'work in progress', 'wip'];

/**
 * The catalogue entries chosen after extraction when no register document was matched: the first type
 * (and discipline) whose name holds the extracted one or is held by it; the first status named like a
 * draft or review, else the extracted one, else the first status.
 */
export function autoSelection(extracted: Pick<ExtractedFields, 'type' | 'discipline' | 'status'>, catalogue: Pick<Catalogue, 'documentTypes' | 'documentStatuses' | 'documentDisciplines'>): { typeId?: string; statusId?: string; disciplineId?: string } {
  const like = (entries: CatalogueEntry[], text: string) => {
    const t = text.trim().toLowerCase();
    if (!t) return undefined;
    return entries.find((e) => e.name.toLowerCase().includes(t) || t.includes(e.name.toLowerCase()));
  };
  const statuses = catalogue.documentStatuses;
  const status =
    statuses.find((s) => PREFERRED_STATUSES.some((w) => s.name.toLowerCase().includes(w))) ?? like(statuses, extracted.status) ?? statuses[0];
  const out: { typeId?: string; statusId?: string; disciplineId?: string } = {};
  const type = like(catalogue.documentTypes, extracted.type);
  const discipline = like(catalogue.documentDisciplines, extracted.discipline);
  if (type) out.typeId = type.id;
  if (status) out.statusId = status.id;
  if (discipline) out.disciplineId = discipline.id;
  return out;
}

/**
 * The working fields after processing: each field the service read fills the working copy only where the
 * user has not typed (the working value is still the saved one). `ids` are catalogue choices to fill the same way.
 */
export function fillExtracted(fields: EditableFields, saved: EditableFields, extracted: Partial<ExtractedFields>, ids: Partial<Pick<EditableFields, 'typeId' | 'statusId' | 'disciplineId'>> = {}): EditableFields {
  const next = { ...fields };
  const offer = (key: keyof EditableFields, value: string | null | undefined) => {
    const v = (value ?? '').trim();
    if (v && fields[key] === saved[key]) next[key] = v;
  };
  offer('documentNumber', extracted.documentNumber);
  offer('revision', extracted.revision);
  offer('revisionDate', extracted.revisionDate);
  offer('title', extracted.title);
  offer('typeId', ids.typeId);
  offer('statusId', ids.statusId);
  offer('disciplineId', ids.disciplineId);
  return next;
}

/** What the register's search matches (case aside): the name, number, status, author and organisation of a row. */
export function registerSearchText(row: Pick<RegisterRow, 'documentName' | 'documentNumber' | 'status' | 'organisation'> & { author?: { name?: string } | null }): string {
  return [row.documentName, row.documentNumber, row.status, row.author?.name, row.organisation].filter(Boolean).join('\n');
}
