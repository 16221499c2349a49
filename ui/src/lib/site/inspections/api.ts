// Every address of the inspections module and every call its pages make. Components call these; none
// builds an address itself.
import { getJson, send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
import { sendChange, sendForm } from '$lib/shared/send-change';
import type { ActivityRow, PassFail } from './inspections';

const enc = encodeURIComponent;

/** The project's inspection addresses. */
export const projectBase = (organisationId: string, projectId: string) => `/api/inspections/${enc(organisationId)}/${enc(projectId)}`;
export const inspectionPath = (organisationId: string, projectId: string, inspectionId: string) =>
  `${projectBase(organisationId, projectId)}/inspections/${enc(inspectionId)}`;

/** What the pages load. */
export const pageAddresses = {
  register: (organisationId: string, projectId: string) => `${projectBase(organisationId, projectId)}/inspections`,
  templates: (organisationId: string, projectId: string) => `${projectBase(organisationId, projectId)}/templates`,
  locations: (organisationId: string, projectId: string) => `/api/project/${enc(organisationId)}/${enc(projectId)}/locations`,
  inspection: inspectionPath,
  activity: (organisationId: string, projectId: string, inspectionId: string) => `${inspectionPath(organisationId, projectId, inspectionId)}/items-activity`,
  dashboard: (organisationId: string, projectId: string) => `${projectBase(organisationId, projectId)}/dashboard`,
  myInspections: (organisationId: string, projectId: string, scope: 'mine' | 'team') =>
    `${projectBase(organisationId, projectId)}/my-inspections${scope === 'team' ? '?scope=team' : ''}`,
  myItems: (organisationId: string, projectId: string) => `${projectBase(organisationId, projectId)}/my-items`,
  plans: (organisationId: string, projectId: string) => `${projectBase(organisationId, projectId)}/plans`,
  plan: (organisationId: string, projectId: string, planId: string) => `${projectBase(organisationId, projectId)}/plans/${enc(planId)}`,
  dueDates: (organisationId: string, projectId: string, planId: string) => `${projectBase(organisationId, projectId)}/plans/${enc(planId)}/due-dates`,
  /** The locations screen: every location's standing, narrowed to a template, with one location's inspections. */
  locationStatus: (organisationId: string, projectId: string, query: { template?: string | null; loc?: string | null }) => {
    const q = new URLSearchParams();
    if (query.template) q.set('template', query.template);
    if (query.loc) q.set('loc', query.loc);
    const text = q.toString();
    return `${projectBase(organisationId, projectId)}/locations${text ? `?${text}` : ''}`;
  },
};

/** Where categories and templates live, for an organisation or for one project. */
export function catalogueAddresses(organisationId: string, projectId?: string) {
  const o = enc(organisationId);
  if (!projectId) {
    const base = `/api/inspections/${o}`;
    return { list: `/api/organisation/${o}/tools/inspections`, base, template: (id: string) => `${base}/templates/${enc(id)}`, page: `/${organisationId}/tools/inspections` };
  }
  const base = projectBase(organisationId, projectId);
  return { list: `${base}/templates`, base, template: (id: string) => `${base}/templates/${enc(id)}`, page: `/${organisationId}/${projectId}/tools/inspections` };
}

/** The calls of the settings pages: categories, templates and activation. */
export function catalogueCalls(organisationId: string, projectId?: string) {
  const at = catalogueAddresses(organisationId, projectId);
  type CategoryFields = { name: string; description: string | null; colour: string | null };
  return {
    page: at.page,
    createCategory: (fields: CategoryFields) => sendForm('POST', `${at.base}/categories`, fields, 'Category created', 'Failed to create category'),
    updateCategory: (id: string, fields: CategoryFields) => sendForm('PATCH', `${at.base}/categories/${enc(id)}`, fields, 'Category updated', 'Failed to update category'),
    deleteCategory: (id: string) => sendChange('DELETE', `${at.base}/categories/${enc(id)}`, undefined, 'Category deleted', 'Failed to delete category'),
    createDefaults: () => sendChange('POST', `${at.base}/categories/defaults`, {}, 'Default categories created', 'Failed to create categories'),
    setActive: (categoryId: string, isActive: boolean) =>
      sendChange('POST', `${at.base}/categories/activate`, { categoryId, isActive }, isActive ? 'Category activated' : 'Category deactivated', 'Failed to toggle activation'),
    createTemplate: (body: object) => sendForm('POST', `${at.base}/templates`, body, 'Template created', 'Failed to save template'),
    saveTemplate: (id: string, body: object) => sendForm('PATCH', at.template(id), body, 'Template saved', 'Failed to save template'),
    copyToProject: (name: string, body: object) => sendForm('POST', `${at.base}/templates`, body, `"${name}" copied to project`, 'Failed to copy template'),
    deleteTemplate: (id: string) => sendChange('DELETE', at.template(id), undefined, 'Template deleted', 'Failed to delete template'),
  };
}

/** Starts an inspection (ad hoc, or from a plan's due work); the reply names it and its item count. */
export const startInspection = (organisationId: string, projectId: string, body: { templateId?: string; planId?: string; locationId: string | null; name?: string | null }) =>
  sendChange('POST', pageAddresses.register(organisationId, projectId), body,
    (reply) => {
      const data = reply.data as { itemCount: number; attachedToPlan?: { name: string } };
      return data.attachedToPlan
        ? `Inspection recorded against Plan "${data.attachedToPlan.name}" (${data.itemCount} items)`
        : `Inspection started with ${data.itemCount} items`;
    }, 'Failed to start inspection');

/** A new location of the project. */
export const createLocation = (organisationId: string, projectId: string, name: string, parentId: string | null) =>
  sendChange('POST', pageAddresses.locations(organisationId, projectId), { name, parentId }, 'Location created', 'Failed to create location');

/** The calls of the plan screens. */
export function planCalls(organisationId: string, projectId: string) {
  const list = pageAddresses.plans(organisationId, projectId);
  const one = (id: string) => pageAddresses.plan(organisationId, projectId, id);
  return {
    create: (body: object) => sendForm('POST', list, body, 'Plan created', 'Failed to save plan'),
    update: (id: string, body: object) => sendForm('PATCH', one(id), body, 'Plan updated', 'Failed to save plan'),
    setActive: (id: string, isActive: boolean) => sendChange('PATCH', one(id), { isActive }, isActive ? 'Plan activated' : 'Plan deactivated', 'Failed to update plan'),
    remove: (id: string) => sendChange('DELETE', one(id), undefined, 'Plan deleted', 'Failed to delete plan'),
    saveDueDates: (id: string, dueDates: object[]) =>
      sendChange('PUT', pageAddresses.dueDates(organisationId, projectId, id), { dueDates }, 'Due dates saved', 'Failed to save due dates'),
  };
}

/** The location tree's changes: one location, or a whole imported tree. */
export function locationCalls(organisationId: string, projectId: string) {
  const list = pageAddresses.locations(organisationId, projectId);
  const one = (id: string) => `${list}/${enc(id)}`;
  return {
    create: (name: string, parentId: string | null) => sendChange('POST', list, { name, parentId }, 'Location created', 'Failed to create location'),
    rename: (id: string, name: string) => sendChange('PATCH', one(id), { name }, 'Location renamed', 'Failed to rename location'),
    remove: (id: string) => sendChange('DELETE', one(id), undefined, 'Location deleted', 'Failed to delete location'),
    saveTierNames: (tierNames: string[]) =>
      sendChange('PATCH', `/api/project/${enc(organisationId)}/${enc(projectId)}/settings/tier-names`, { tierNames }, 'Tier names saved', 'Failed to save tier names'),
    /** The reply when it worked, else the faults the service named (shown joined) or its message. */
    async importTree(locations: object[], mode: 'replace' | 'append'): Promise<{ ok: true; imported: number } | { ok: false; message: string }> {
      try {
        const sent = await send('POST', `${list}/import`, { locations, mode });
        if (sent.ok) return { ok: true, imported: (sent.reply.data as { imported: number }).imported };
        const reply = sent.reply as { errors?: string[]; message?: string; error?: string };
        return { ok: false, message: reply.errors?.length ? reply.errors.join(', ') : reply.message || reply.error || 'Import failed' };
      } catch {
        return { ok: false, message: 'Import failed' };
      }
    },
  };
}

/** Observations raised from an inspection's items, and closing them out. */
export function observationCalls(organisationId: string, projectId: string) {
  const base = `/api/observations/${enc(organisationId)}/${enc(projectId)}`;
  return {
    raise: (body: { sourceId: string; description: string; priority: string; dueDate: string | null; locationId: string | null }) =>
      sendForm('POST', base, { status: 'open', sourceType: 'inspection_item', ...body },
        (reply) => `Observation OBS-${(reply.data as { observationNumber: number }).observationNumber} raised`, 'Failed to raise observation'),
    close: (id: string) => sendChange('PATCH', `${base}/${enc(id)}`, { action: 'close' }, 'Observation closed', 'Failed to update'),
  };
}

export interface SignatureBody {
  signerName: string;
  image: string;
}

/** The calls on one inspection and its items. */
export function inspectionCalls(organisationId: string, projectId: string, inspectionId: string) {
  const base = inspectionPath(organisationId, projectId, inspectionId);
  const item = (itemId: string) => `${base}/items/${enc(itemId)}`;
  return {
    /** An answer; the caller reports failures (an optimistic change is rolled back first). */
    setResult: (itemId: string, result: PassFail | null): Promise<Sent> => send('PATCH', item(itemId), { result }),
    setValue: (itemId: string, value: string | null): Promise<Sent> => send('PATCH', item(itemId), { value }),
    setNotes: (itemId: string, notes: string) => sendChange('PATCH', item(itemId), { notes }, null, 'Failed to save note'),
    activity: (itemId: string) => `${item(itemId)}/activity`,
    /** The item's activity, newest last; null when it could not be read. */
    loadActivity: (itemId: string) => getJson<{ data: ActivityRow[] }>(`${item(itemId)}/activity`).then((r) => r?.data ?? null),
    complete: (signature: SignatureBody) =>
      sendForm('PATCH', base, { status: 'completed', signature },
        (reply) => ((reply.data as { status: string }).status === 'closed' ? 'Inspection completed and closed' : 'Inspection completed'),
        'Failed to complete inspection'),
    close: (signature: SignatureBody) => sendForm('PATCH', base, { status: 'closed', signature }, 'Inspection closed', 'Failed to close inspection'),
    reopen: () => sendChange('PATCH', base, { status: 'in_progress' }, 'Inspection reopened', 'Failed to reopen inspection'),
    takeOver: (userId: string) => sendChange('PATCH', base, { inspectorId: userId }, 'Inspection taken over', 'Failed to reassign inspector'),
    /** Stores the photo through the files layer, then names it on the item. */
    async addPhoto(itemId: string, file: File): Promise<Sent | null> {
      const stored = await uploadFile(file, `projects/${projectId}/inspections/`, { organisationId, projectId });
      return sendChange('POST', `${item(itemId)}/photos`, { documentId: stored.documentId }, null, 'Failed to upload photo');
    },
    removePhoto: (itemId: string, photoId: string) => sendChange('DELETE', `${item(itemId)}/photos`, { photoId }, 'Photo deleted', 'Failed to delete photo'),
    async attachFile(itemId: string, file: File): Promise<Sent | null> {
      const stored = await uploadFile(file, `projects/${projectId}/inspections/`, { organisationId, projectId });
      return sendChange('POST', `${item(itemId)}/attachments`, { referenceType: 'file', referenceId: stored.documentId }, 'File attached', 'Failed to upload file');
    },
    removeAttachment: (itemId: string, attachmentId: string) =>
      sendChange('DELETE', `${item(itemId)}/attachments`, { attachmentId }, 'Attachment removed', 'Failed to remove attachment'),
  };
}

export type InspectionCalls = ReturnType<typeof inspectionCalls>;
