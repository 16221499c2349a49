// Every address of the program list, the program's records kept by the service (folders, grants,
// views, baselines, revisions, import, calendars) and the cashflow, and the calls the pages make.
import { getJson, send, type Sent } from '$lib/api/send';
import type { FolderLevel, SaveBatch, WorkingPattern } from './program';

const enc = encodeURIComponent;

const list = (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/program`;
const one = (o: string, p: string, id: string) => `${list(o, p)}/${enc(id)}`;
const folders = (o: string, p: string) => `${list(o, p)}/folders`;
const cashflowBase = (o: string, p: string) => `/api/program/${enc(o)}/${enc(p)}`;

/** What the pages load. */
export const pageAddresses = {
  list: (o: string, p: string, folderId?: string | null) => `${list(o, p)}${folderId ? `?folder=${enc(folderId)}` : ''}`,
  program: one,
  tools: (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/tools/program`,
  projectCashflow: (o: string, p: string) => `${cashflowBase(o, p)}/cashflow`,
  organisationCashflow: (o: string) => `/api/cashflow/${enc(o)}`,
};

/** The program list's changes. */
export const listCalls = (o: string, p: string) => ({
  createProgram: (body: { name: string; description?: string; projectStartDate?: string; folderId: string | null }) =>
    send('POST', list(o, p), body),
  duplicateProgram: (programId: string, name?: string) => send('POST', list(o, p), { action: 'duplicate', programId, name }),
  updateProgram: (programId: string, body: Record<string, unknown>) => send('PATCH', one(o, p, programId), body),
  deleteProgram: (programId: string) => send('DELETE', one(o, p, programId)),
  createFolder: (body: { name: string; description?: string; parentFolderId: string | null }) => send('POST', folders(o, p), body),
  renameFolder: (id: string, name: string, description?: string | null) => send('PATCH', folders(o, p), { id, name, description }),
  move: (body: { programIds: string[]; folderIds: string[]; targetFolderId: string | null }) => send('PATCH', folders(o, p), body),
  deleteFolder: (id: string) => send('DELETE', `${folders(o, p)}?id=${enc(id)}`),
});

export interface FolderGrant {
  id: string;
  template: { id: string; name: string };
  permissions: FolderLevel[];
  dateGranted: string;
}

/** A folder's permission grants. */
export const grantCalls = (o: string, p: string, folderId: string) => {
  const base = `${folders(o, p)}/${enc(folderId)}/permissions`;
  return {
    load: () => getJson<{ data: { permissions: FolderGrant[]; availableTemplates: { id: string; name: string }[] } }>(base),
    grant: (permissionTemplateId: string, permissions: FolderLevel[]) => send('POST', base, { permissionTemplateId, permissions }),
    remove: (permissionId: string) => send('DELETE', `${base}?permissionId=${enc(permissionId)}`),
  };
};

/** One program's records kept by the service beside its tasks. */
export const programCalls = (o: string, p: string, programId: string) => {
  const base = one(o, p, programId);
  return {
    save: (batch: SaveBatch): Promise<Sent> => send('POST', `${base}/tasks`, batch),
    importXml: (xmlContent: string, replaceExisting: boolean) => send('POST', `${base}/import`, { xmlContent, replaceExisting }),
    views: () => getJson<{ views: unknown[] }>(`${base}/views`),
    saveView: (name: string, filterConfig: unknown, columnConfig?: unknown) => send('POST', `${base}/views`, { name, filterConfig, columnConfig }),
    deleteView: (viewId: string) => send('DELETE', `${base}/views?viewId=${enc(viewId)}`),
    baselines: () => getJson<{ baselines: unknown[]; baselineTasks: unknown[] }>(`${base}/baselines`),
    saveBaseline: (name: string) => send('POST', `${base}/baselines`, { name }),
    deleteBaseline: (baselineId: string) => send('DELETE', `${base}/baselines?baselineId=${enc(baselineId)}`),
    revisions: () => getJson<{ revisions: unknown[] }>(`${base}/revisions`),
  };
};

/** The project's calendars (program tools). */
export const calendarCalls = (o: string, p: string) => {
  const base = `/api/project/${enc(o)}/${enc(p)}/calendars`;
  return {
    create: (name: string, workingPattern?: WorkingPattern) => send('POST', base, { name, workingPattern }),
    save: (body: { calendarId: string; name: string; workingPattern: WorkingPattern; isDefault?: boolean; exceptions: unknown[] }) =>
      send('PUT', base, body),
    remove: (calendarId: string) => send('DELETE', `${base}?calendarId=${enc(calendarId)}`),
  };
};

/** A task's cashflow assignments. */
export const assignmentCalls = (o: string, p: string, taskId: string, kind: 'sov' | 'ftc') => {
  const base = `${cashflowBase(o, p)}/tasks/${enc(taskId)}/${kind}-assignments`;
  return {
    load: () => getJson<{ assignments: unknown[] }>(base),
    add: (body: Record<string, unknown>) => send('POST', base, body),
    change: (assignmentId: string, distributionMethod: string) => send('PATCH', base, { assignmentId, distributionMethod }),
    remove: (assignmentId: string) => send('DELETE', `${base}?assignmentId=${enc(assignmentId)}`),
  };
};

export const cashflowItemAddresses = {
  sov: (o: string, p: string) => `${cashflowBase(o, p)}/sov-items`,
  ftc: (o: string, p: string) => `${cashflowBase(o, p)}/ftc-items`,
};
