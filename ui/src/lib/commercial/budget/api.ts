// Every address of the budget module and every call its pages make.
import { send, type Sent } from '$lib/api/send';
import { apiFetch } from '$lib/api/client';

const enc = encodeURIComponent;

const projectData = (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/contracts/budget`;
const changes = (o: string, p: string) => `/api/contracts/${enc(o)}/${enc(p)}/budget`;
const organisationTools = (o: string) => `/api/organisation/${enc(o)}/tools/budget-codes`;
const projectTools = (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/tools/budget-codes`;

/** What the pages load. */
export const pageAddresses = {
  budget: (o: string, p: string, snapshotId?: string | null) =>
    `${projectData(o, p)}${snapshotId ? `?snapshotId=${enc(snapshotId)}` : ''}`,
  history: (o: string, p: string) => `${projectData(o, p)}/history`,
  snapshots: (o: string, p: string) => `${projectData(o, p)}/snapshot`,
  organisationTools,
  projectTools,
};

/** The shipped budget template. */
export const TEMPLATE_ADDRESS = '/templates/budget-bulk-upload-template.csv';

/** One of the budget's changes: `action` and its fields. */
export function budgetAction(o: string, p: string, body: { action: string } & Record<string, unknown>): Promise<Sent> {
  return send('POST', changes(o, p), body);
}

/** Sends the template (as CSV) to the bulk upload. */
export function uploadBudget(o: string, p: string, csv: string, fileName: string): Promise<Sent> {
  const form = new FormData();
  form.append('file', new Blob([csv], { type: 'text/csv' }), fileName);
  return send('POST', `${changes(o, p)}/import`, form);
}

/** A row's notes, newest first; empty when they cannot be read. */
export async function loadNotes(o: string, p: string, budgetId: string): Promise<{ note: string; dateCreated: string; createdBy: { name: string } }[]> {
  try {
    const res = await apiFetch(`${changes(o, p)}/${enc(budgetId)}/notes`, { headers: { Accept: 'application/json' } });
    const body = await res.json();
    return res.ok && body?.success ? body.entries : [];
  } catch {
    return [];
  }
}

/** The organisation's catalogues. */
export const catalogueCalls = (o: string) => ({
  createCostType: (body: object) => send('POST', `${organisationTools(o)}/cost-types`, body),
  updateCostType: (id: string, body: object) => send('PUT', `${organisationTools(o)}/cost-types/${enc(id)}`, body),
  deleteCostType: (id: string) => send('DELETE', `${organisationTools(o)}/cost-types/${enc(id)}`),
  createCostCode: (body: object) => send('POST', `${organisationTools(o)}/cost-codes`, body),
  updateCostCode: (id: string, body: object) => send('PUT', `${organisationTools(o)}/cost-codes/${enc(id)}`, body),
  deleteCostCode: (id: string) => send('DELETE', `${organisationTools(o)}/cost-codes/${enc(id)}`),
  reorderCostCodes: (costCodes: { id: string; order: number; parentCostCodeId: string | null }[]) =>
    send('PUT', `${organisationTools(o)}/cost-codes/reorder`, { costCodes }),
  defaults: (kind: 'cost-types' | 'cost-codes') => send('POST', `${organisationTools(o)}/${kind}/defaults`, {}),
});

/** Switches a cost type or cost code on or off in the project. */
export function setActive(o: string, p: string, kind: 'cost-type' | 'cost-code', itemId: string, isActive: boolean): Promise<Sent> {
  return send('POST', `${projectTools(o, p)}/activate`, { kind, itemId, isActive });
}
