// Every address of the contracts module and every call its pages make.
import { send, type Sent } from '$lib/api/send';
import type { ScheduleRow } from '$lib/shared/schedule/rows';

const enc = encodeURIComponent;

const projectData = (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/contracts`;
const contractBase = (o: string, p: string, c: string) => `/api/contracts/${enc(o)}/${enc(p)}/${enc(c)}`;

/** What the pages load. */
export const pageAddresses = {
  register: (o: string, p: string) => `${projectData(o, p)}/register`,
  create: (o: string, p: string) => `${projectData(o, p)}/create`,
  details: (o: string, p: string, c: string) => `${projectData(o, p)}/${enc(c)}/contractdetails`,
};

export function createContract(projectId: string, body: object): Promise<Sent> {
  return send('POST', `/api/projects/${enc(projectId)}/contracts`, body);
}

export function deleteContract(o: string, p: string, c: string): Promise<Sent> {
  return send('DELETE', contractBase(o, p, c));
}

/** Saves the whole schedule; the reply carries the stored items and the contract's total. */
export function saveSchedule(o: string, p: string, c: string, items: ScheduleRow[]): Promise<Sent> {
  return send('POST', `${contractBase(o, p, c)}/contractdetails`, { action: 'update-schedule', items });
}

/** Switches the organisation's contract types, statuses and tax rates on for the project. */
export function activateSettings(projectId: string): Promise<Sent> {
  return send('POST', `/api/projects/${enc(projectId)}/activate-templates/contracts`, {});
}

/** Makes the standard contract types and statuses (and tax rates) and switches them on. */
export function createDefaultSettings(projectId: string): Promise<Sent[]> {
  return Promise.all(
    ['contract-types', 'contract-statuses', 'tax-rates'].map((kind) =>
      send('POST', `/api/projects/${enc(projectId)}/contracts/templates/${kind}/defaults`, {}),
    ),
  );
}
