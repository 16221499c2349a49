// A person's own documents: licences, qualifications, certificates and others, seen only by them.
import { randomKey } from '$lib/shared/files/keys';

export type PersonalCategory = 'license' | 'qualification' | 'certificate' | 'other';

export const CATEGORY_LABELS: Record<PersonalCategory, string> = {
  license: 'License',
  qualification: 'Qualification',
  certificate: 'Certificate',
  other: 'Other',
};

export interface PersonalDocument {
  id: string;
  userId: string;
  displayName: string;
  fileKey: string;
  fileName: string;
  fileSize: number | null;
  mimeType: string | null;
  category: PersonalCategory;
  createdAt: string;
  updatedAt: string;
}

/** The category a file's name suggests: licence words first, then qualifications, then certificates. */
export function categoryFromName(fileName: string): PersonalCategory {
  const name = fileName.toLowerCase();
  if (['license', 'licence', 'card'].some((w) => name.includes(w))) return 'license';
  if (['qualification', 'qual'].some((w) => name.includes(w))) return 'qualification';
  if (['certificate', 'cert'].some((w) => name.includes(w))) return 'certificate';
  return 'other';
}

/** The name a document is shown by: the file's name without its last extension. */
export function displayNameOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

/** Where the file is stored: `personal-documents/{userId}/{random id}.{extension}`. */
export function personalKey(userId: string, fileName: string): string {
  return randomKey(`personal-documents/${userId}/`, fileName);
}
