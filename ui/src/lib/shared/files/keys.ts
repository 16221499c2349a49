import { newId } from '$lib/shared/id';

/** Files of this size or more are sent in parts. */
export const MULTIPART_THRESHOLD = 500 * 1024 * 1024;
/** The size of every part but the last. */
export const PART_SIZE = 100 * 1024 * 1024;

export function usesMultipart(size: number): boolean {
  return size >= MULTIPART_THRESHOLD;
}

export function partCount(size: number): number {
  return Math.ceil(size / PART_SIZE);
}

/** The byte range [start, end) of a part (numbered from 1) of a file of `size` bytes. */
export function partRange(partNumber: number, size: number): [number, number] {
  const start = (partNumber - 1) * PART_SIZE;
  return [start, Math.min(start + PART_SIZE, size)];
}

const UNSAFE = /[#%&{}\\<>*?/$!'":@+`|=]/g;

/**
 * A file name fit for a storage key: white space runs and the characters that addresses or stores treat
 * specially become `-`, and runs of `-` collapse into one.
 */
export function sanitiseFileName(name: string): string {
  return name.replace(/\s+/g, '-').replace(UNSAFE, '-').replace(/-+/g, '-');
}

/** The text after the last `.` of a file name; empty when there is none. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1);
}

/** `{prefix}{random id}.{extension}` (no dot when the name has no extension). */
export function randomKey(prefix: string, fileName: string): string {
  const ext = fileExtension(fileName);
  return `${prefix}${newId()}${ext ? `.${ext}` : ''}`;
}

/** The key of a register upload: `documents/{upload id}-{sanitised file name}`. */
export function registerKey(uploadId: string, fileName: string): string {
  return `documents/${uploadId}-${sanitiseFileName(fileName)}`;
}

export const MAIL_ATTACHMENT_PREFIX = 'mail-attachments/';

export function mailAttachmentKey(fileName: string): string {
  return randomKey(MAIL_ATTACHMENT_PREFIX, fileName);
}

const TYPES: Record<string, string> = {
  ifc: 'application/ifc',
  pdf: 'application/pdf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  txt: 'text/plain',
  csv: 'text/csv',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  zip: 'application/zip',
  rar: 'application/x-rar-compressed',
};

/** The MIME type of a file name's extension (case-insensitive); application/octet-stream otherwise. */
export function contentTypeFor(fileName: string): string {
  return TYPES[fileExtension(fileName).toLowerCase()] ?? 'application/octet-stream';
}

/** A file's own MIME type, else the one of its extension. */
export function contentTypeOf(file: { name: string; type?: string }): string {
  return file.type || contentTypeFor(file.name);
}
