// The program screen's calls: its route data and the save batch.
import { send, type Sent } from '$lib/api/send';
import { sendForm } from '$lib/shared/send-change';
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

/** Saves the program's settings; answers the form's outcome (the reply holds the program). */
export function saveProgramSettings(
  organisationId: string,
  projectId: string,
  programId: string,
  settings: { projectStartDate: string | null; statusDate: string | null; defaultCalendarId: string | null; defaultSchedulingMode: string; criticalPathThreshold: number },
) {
  return sendForm('PATCH', programScreenPath(organisationId, projectId, programId), settings, 'Program settings saved', 'Failed to save program settings');
}

/** Sends an XML file's text to be imported into the program. */
export function importProgramXml(organisationId: string, projectId: string, programId: string, xmlContent: string, replaceExisting: boolean): Promise<Sent> {
  return send('POST', `${programScreenPath(organisationId, projectId, programId)}/import`, { xmlContent, replaceExisting });
}
