// The program screen's calls: its route data and the save batch.
import { send, type Sent } from '$lib/api/send';
import type { SaveBatch } from './types';

const enc = encodeURIComponent;

/** One program: its route data (GET). */
export const programScreenPath = (organisationId: string, projectId: string, programId: string) =>
  `/api/project/${enc(organisationId)}/${enc(projectId)}/program/${enc(programId)}`;

/** Sends the save batch (or an auto-saved draft). */
export function saveProgramBatch(organisationId: string, projectId: string, programId: string, batch: SaveBatch): Promise<Sent> {
  return send('POST', `${programScreenPath(organisationId, projectId, programId)}/tasks`, batch);
}

/** Saves a named baseline of the program as saved. */
export function saveBaseline(organisationId: string, projectId: string, programId: string, name: string): Promise<Sent> {
  return send('POST', `${programScreenPath(organisationId, projectId, programId)}/baselines`, { name });
}

/** Deletes a baseline. */
export function deleteBaseline(organisationId: string, projectId: string, programId: string, baselineId: string): Promise<Sent> {
  return send('DELETE', `${programScreenPath(organisationId, projectId, programId)}/baselines?baselineId=${enc(baselineId)}`);
}
