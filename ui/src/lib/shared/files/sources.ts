import type { AttachmentReference, ReferenceType } from './references';

/** A record as a source lists it; each source reads the members it needs. */
export type SourceRecord = Record<string, unknown>;

export type SourceId =
  | 'documents' | 'whiteboards' | 'contracts' | 'meetings' | 'observations' | 'mail' | 'submittals' | 'incidents'
  | 'inspections' | 'permits' | 'method-statements' | 'inductions' | 'sds' | 'equipment' | 'site-diary'
  | 'site-messages' | 'bookings' | 'photos' | 'procurement' | 'program';

export interface PickerSource {
  id: SourceId;
  label: string;
  referenceType: ReferenceType;
  /** The list call for an organisation and project. */
  url(org: string, project: string): string;
  /** The records in the reply. */
  records(reply: Record<string, unknown>): SourceRecord[];
  /** The attachment name of a record. */
  name(r: SourceRecord): string;
  /** The members searched (besides the name). */
  search: string[];
}

const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v));
const path = (reply: Record<string, unknown>, ...keys: string[]): SourceRecord[] => {
  let value: unknown = reply;
  for (const k of keys) value = (value as Record<string, unknown> | undefined)?.[k];
  return Array.isArray(value) ? (value as SourceRecord[]) : [];
};
/** The reply's first list: the member named, else `data`, else the reply itself when it is a list. */
const list = (member?: string) => (reply: Record<string, unknown>) =>
  member ? path(reply, member) : Array.isArray(reply.data) ? (reply.data as SourceRecord[]) : [];
const joined = (...parts: string[]) => parts.filter(Boolean).join(' ');

export const PICKER_SOURCES: PickerSource[] = [
  { id: 'documents', label: 'Documents', referenceType: 'document', url: (o, p) => `/api/project/${o}/${p}/documents/register`,
    records: (r) => path(r, 'documents', 'allDocuments').filter((d) => !d.isOlderRevision), name: (r) => text(r.documentName) || text(r.fileName),
    search: ['documentName', 'documentNumber', 'fileName', 'revision'] },
  { id: 'whiteboards', label: 'Whiteboards', referenceType: 'whiteboard', url: (o, p) => `/api/whiteboard/${o}/project/${p}`,
    records: list('whiteboards'), name: (r) => `Whiteboard: ${text(r.name)}`, search: ['name'] },
  { id: 'contracts', label: 'Contracts', referenceType: 'contract', url: (o, p) => `/api/project/${o}/${p}/contracts/register`,
    records: (r) => path(r, 'contractsData', 'data'), name: (r) => `${text(r.number ?? r.contractNumber)} — ${text(r.name)}`,
    search: ['number', 'contractNumber', 'name'] },
  { id: 'meetings', label: 'Meetings', referenceType: 'meeting', url: (o, p) => `/api/meetings/${o}/${p}`,
    records: list('meetings'), name: (r) => `${text(r.type) || 'Meeting'} #${text(r.number ?? r.meetingNumber)} — ${text(r.title)}`,
    search: ['title', 'number', 'meetingNumber', 'type'] },
  { id: 'observations', label: 'Observations', referenceType: 'observation', url: (o, p) => `/api/observations/${o}/${p}`,
    records: list('observations'), name: (r) => `Observation #${text(r.observationNumber ?? r.number)} — ${text(r.description)}`,
    search: ['description', 'observationNumber'] },
  { id: 'mail', label: 'Mail', referenceType: 'mail', url: (o, p) => `/api/project/${o}/${p}/mail/inbox`,
    records: (r) => path(r, 'inboxData', 'items'), name: (r) => `Mail #${text(r.number ?? r.mailNumber)} — ${text(r.subject)}`,
    search: ['subject', 'number', 'mailNumber'] },
  { id: 'submittals', label: 'Submittals', referenceType: 'submittal', url: (o, p) => `/api/submittals/${o}/${p}`,
    records: list('submittals'), name: (r) => `${text(r.number ?? r.submittalNumber)} Rev ${text(r.revision)} — ${text(r.title)}`,
    search: ['title', 'number', 'submittalNumber'] },
  { id: 'incidents', label: 'Incidents', referenceType: 'incident', url: (o, p) => `/api/incidents/${o}/${p}`,
    records: list('incidents'), name: (r) => `Incident #${text(r.incidentNumber ?? r.number)} — ${text(r.description)}`,
    search: ['description', 'incidentNumber'] },
  { id: 'inspections', label: 'Inspections', referenceType: 'inspection', url: (o, p) => `/api/inspections/${o}/${p}/inspections`,
    records: list('inspections'),
    name: (r) => `Inspection: ${text(r.planName ?? r.plan)} — ${text(r.templateName ?? r.template)} (${text(r.locationName ?? r.location)})`,
    search: ['planName', 'templateName', 'locationName'] },
  { id: 'permits', label: 'Permits', referenceType: 'permit', url: (o, p) => `/api/permits/${o}/${p}`,
    records: list('permits'), name: (r) => `Permit ${text(r.permitNumber ?? r.number)} — ${text(r.description) || text(r.permitType ?? r.type)}`,
    search: ['description', 'permitNumber'] },
  { id: 'method-statements', label: 'Method Statements', referenceType: 'method_statement', url: (o, p) => `/api/method-statements/${o}/${p}`,
    records: list('methodStatements'), name: (r) => joined(`SWMS ${text(r.number ?? r.swmsNumber)}`, text(r.title)),
    search: ['title', 'number'] },
  { id: 'inductions', label: 'Inductions', referenceType: 'induction', url: (o, p) => `/api/inductions/${o}/${p}`,
    records: list('inductions'), name: (r) => `Induction #${text(r.inductionNumber ?? r.number)} — ${text(r.workerName ?? r.worker)}`,
    search: ['workerName', 'inductionNumber'] },
  { id: 'sds', label: 'Safety Data Sheets', referenceType: 'sds', url: (o, p) => `/api/sds/${o}/${p}`,
    records: list('sds'), name: (r) => `SDS: ${text(r.productName ?? r.product)} (${text(r.manufacturer)})`,
    search: ['productName', 'manufacturer'] },
  { id: 'equipment', label: 'Equipment', referenceType: 'equipment', url: (o, p) => `/api/equipment/${o}/${p}`,
    records: list('equipment'),
    name: (r) => `Equipment: ${joined(text(r.make), text(r.model))} (${text(r.registration) || text(r.category)})`,
    search: ['make', 'model', 'registration', 'category'] },
  { id: 'site-diary', label: 'Site Diary', referenceType: 'site_diary', url: (o, p) => `/api/sitediary/${o}/${p}`,
    records: list('entries'), name: (r) => joined(`Site Diary: ${text(r.entryDate ?? r.date)}`, text(r.summary)),
    search: ['entryDate', 'summary'] },
  { id: 'site-messages', label: 'Site Messages', referenceType: 'site_message', url: (o, p) => `/api/site-messages/${o}/${p}`,
    records: list('messages'), name: (r) => joined(`Site Message #${text(r.messageNumber ?? r.number)}`, text(r.title)),
    search: ['title', 'messageNumber'] },
  { id: 'bookings', label: 'Bookings', referenceType: 'booking', url: (o, p) => `/api/bookings/${o}/${p}`,
    records: list('bookings'), name: (r) => `Booking ${text(r.bookingNumber ?? r.number)} — ${text(r.title)}`,
    search: ['title', 'bookingNumber'] },
  { id: 'photos', label: 'Photos', referenceType: 'project-photo', url: (o, p) => `/api/project/${o}/${p}/photos`,
    records: list('photos'), name: (r) => text(r.fileName), search: ['fileName'] },
  { id: 'procurement', label: 'Procurement', referenceType: 'procurement',
    url: (o, p) => `/api/procurement/packages?${new URLSearchParams({ organisationId: o, projectId: p })}`,
    records: list('packages'), name: (r) => `PKG-${text(r.packageNumber ?? r.number).padStart(3, '0')} — ${text(r.title)}`,
    search: ['title', 'packageNumber'] },
  { id: 'program', label: 'Programs', referenceType: 'program', url: (o, p) => `/api/project/${o}/${p}/program`,
    records: list('programs'), name: (r) => `Program: ${text(r.name)}`, search: ['name'] },
];

export const DEFAULT_SOURCES: (SourceId | 'local')[] = ['documents', 'whiteboards', 'local'];

export function sourceById(id: SourceId): PickerSource {
  return PICKER_SOURCES.find((s) => s.id === id)!;
}

/** Whether a record matches a search text (case-insensitive, on its name and the source's search members). */
export function matchesSearch(source: PickerSource, record: SourceRecord, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [source.name(record), ...source.search.map((k) => text(record[k]))].some((v) => v.toLowerCase().includes(q));
}

/** The reference a chosen record becomes; only documents and photos carry a size and a content type. */
export function referenceOf(source: PickerSource, record: SourceRecord): AttachmentReference {
  const sized = source.referenceType === 'document' || source.referenceType === 'project-photo';
  return {
    referenceType: source.referenceType,
    referenceId: text(record.id),
    fileName: source.name(record),
    ...(sized
      ? { fileSize: Number(record.size ?? record.fileSize) || null, contentType: text(record.contentType) || null }
      : {}),
  };
}

/** The message of a source that failed to load. */
export function loadFailedText(source: PickerSource): string {
  return `Failed to load ${source.label.toLowerCase()}`;
}
