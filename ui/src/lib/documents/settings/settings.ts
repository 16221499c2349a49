// The document settings: the three catalogues (types, statuses, disciplines), each entry of the
// organisation (offered to all its projects) or of one project, and the texts each catalogue's pages say.

export type CatalogueKind = 'types' | 'statuses' | 'disciplines';

export type StatusStyle = 'default' | 'secondary' | 'destructive' | 'warning' | 'success' | 'outline';

export const STATUS_STYLE_LABELS: Record<StatusStyle, string> = {
  default: 'Default',
  secondary: 'Secondary',
  destructive: 'Destructive',
  warning: 'Warning',
  success: 'Success',
  outline: 'Outline',
};

export interface CatalogueEntry {
  id: string;
  name: string;
  description: string | null;
  projectId: string | null;
  organisationId: string | null;
  level: 'organisation' | 'project';
  documentStatusStyle?: StatusStyle;
  /** Organisation entries on a project's page: whether the project uses it. */
  isActive?: boolean;
}

/** What a catalogue's pages say about it. */
export interface CatalogueTexts {
  section: string;
  /** "Document type", as the toasts begin. */
  kind: string;
  /** "document types", as the bulk toasts and the defaults toast say it. */
  plural: string;
  /** "Type", in "Add Type" and "Add Custom Type". */
  short: string;
  /** "document type", in the dialogs. */
  noun: string;
  /** The entry's id in an activation body, and the activation address's catalogue. */
  idField: string;
  catalogue: string;
}

export const CATALOGUES: Record<CatalogueKind, CatalogueTexts> = {
  types: { section: 'Document Types', kind: 'Document type', plural: 'document types', short: 'Type', noun: 'document type', idField: 'documentTypeId', catalogue: 'document-types' },
  statuses: { section: 'Document Statuses', kind: 'Document status', plural: 'document statuses', short: 'Status', noun: 'document status', idField: 'documentStatusId', catalogue: 'document-statuses' },
  disciplines: { section: 'Disciplines', kind: 'Document discipline', plural: 'document disciplines', short: 'Discipline', noun: 'discipline', idField: 'documentDisciplineId', catalogue: 'document-disciplines' },
};

export const CATALOGUE_KINDS: CatalogueKind[] = ['types', 'statuses', 'disciplines'];

/** The kind named by a `section` address parameter; types when it names none. */
export function catalogueKind(text: string | null | undefined): CatalogueKind {
  return CATALOGUE_KINDS.find((k) => k === text) ?? 'types';
}

/** The toasts of one catalogue's changes. */
export function catalogueMessages(kind: CatalogueKind) {
  const { kind: k, plural } = CATALOGUES[kind];
  const lower = k.toLowerCase();
  return {
    added: `${k} added successfully`,
    updated: `${k} updated successfully`,
    deleted: `${k} deleted successfully`,
    defaults: `Default ${plural} created successfully`,
    addFailed: `Failed to add ${lower}`,
    updateFailed: `Failed to update ${lower}`,
    deleteFailed: `Failed to delete ${lower}`,
    defaultsFailed: `Failed to create default ${plural}`,
  };
}

/** The add dialog's heading, note and buttons: "Add Document Type", "Create a new document type template for your organisation". */
export function addDialogTexts(kind: CatalogueKind, projectLevel: boolean) {
  const { noun, short } = CATALOGUES[kind];
  return {
    title: `Add ${titleCase(noun)}`,
    editTitle: `Edit ${titleCase(noun)}`,
    description: `Create a new ${noun} template for your ${projectLevel ? 'project' : 'organisation'}`,
    action: `Add ${short}`,
    custom: `Add Custom ${short}`,
  };
}

const titleCase = (text: string) => text.replace(/\b\w/g, (c) => c.toUpperCase());

/** The question before an entry is deleted. */
export function deleteQuestion(kind: CatalogueKind): string {
  return `Are you sure you want to delete this ${CATALOGUES[kind].noun}? This action cannot be undone.`;
}

/** The tag beside an entry's name: "Org" for the organisation's, "Project" for a project's own. */
export function levelTag(entry: Pick<CatalogueEntry, 'level'>): string {
  return entry.level === 'organisation' ? 'Org' : 'Project';
}

/** The body of an added entry: the description left out as null when empty, the style only for statuses. */
export function entryBody(kind: CatalogueKind, fields: { name: string; description: string; style: StatusStyle }, place: { organisationId: string; projectId?: string }) {
  return {
    name: fields.name.trim(),
    description: fields.description.trim() || null,
    ...(kind === 'statuses' ? { documentStatusStyle: fields.style } : {}),
    organisationId: place.organisationId,
    ...(place.projectId ? { projectId: place.projectId } : {}),
  };
}
