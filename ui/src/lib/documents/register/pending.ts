// A new revision chosen on a document page, handed to the upload page (revision mode) in memory: a File
// cannot travel through the address or storage.
import type { EditableFields } from './register';

export interface PendingRevision {
  file: File;
  fields: EditableFields;
}

let pending: PendingRevision | null = null;

export function keepRevision(revision: PendingRevision): void {
  pending = revision;
}

/** The kept revision, once: taking it clears it. */
export function takeRevision(): PendingRevision | null {
  const out = pending;
  pending = null;
  return out;
}
