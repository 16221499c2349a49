// The transmittals register's address.
const enc = encodeURIComponent;

/** The transmittal matrix of the project for one organisation (the first with documents when none is named). */
export function transmittalsPath(organisationId: string, projectId: string, organisation?: string | null, mailTypes: string[] = []): string {
  const q = new URLSearchParams();
  if (organisation) q.set('organisation', organisation);
  if (mailTypes.length > 0) q.set('mailTypes', mailTypes.join(','));
  const query = q.toString();
  return `/api/project/${enc(organisationId)}/${enc(projectId)}/documents/transmittals${query ? `?${query}` : ''}`;
}
