import { MAIL_ATTACHMENT_PREFIX } from './keys';

/** Encodes each segment of a key, keeping its slashes. */
function encodeKey(key: string): string {
  return key.split('/').map(encodeURIComponent).join('/');
}

export type FileView = 'preview' | 'download';

/** The service address of a stored key: mail attachments under their own path, everything else under storage. */
export function storageUrl(key: string, view?: FileView): string {
  const path = key.startsWith(MAIL_ATTACHMENT_PREFIX)
    ? `/api/files/mail-attachments/${encodeKey(key.slice(MAIL_ATTACHMENT_PREFIX.length))}`
    : `/api/files/storage/${encodeKey(key)}`;
  return view ? `${path}?${view}=true` : path;
}

export interface Addressable {
  fileKey?: string | null;
  storageKey?: string | null;
  url?: string | null;
}

/** The address of an attachment's file: from its key, else its plain `url`, else none. */
export function fileUrl(attachment: Addressable, view?: FileView): string | null {
  const key = attachment.fileKey || attachment.storageKey;
  if (key) return storageUrl(key, view);
  return attachment.url || null;
}

const PREVIEWABLE = ['pdf', 'jpg', 'jpeg', 'png', 'gif', 'webp', 'xlsx', 'xls', 'csv', 'ifc'];
const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'];
const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];

function extension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
}

export function isPreviewable(fileName: string): boolean {
  return PREVIEWABLE.includes(extension(fileName));
}

/** How a file can be shown in place: as a picture, as a PDF, or not at all. */
export function previewKind(fileName: string, contentType?: string | null): 'image' | 'pdf' | null {
  if (contentType === 'application/pdf' || extension(fileName) === 'pdf') return 'pdf';
  if ((contentType && IMAGE_TYPES.includes(contentType)) || IMAGE_EXTENSIONS.includes(extension(fileName))) return 'image';
  return null;
}

const THUMBNAIL_TYPES = [...IMAGE_TYPES, 'application/pdf'];

export function hasThumbnailKind(contentType: string | null | undefined): boolean {
  return !!contentType && THUMBNAIL_TYPES.includes(contentType);
}
