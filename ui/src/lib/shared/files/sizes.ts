/** Attachment sizes: "{n}B" under 1 KiB, "{n}KB" (rounded) under 1 MiB, else "{n.n}MB". */
export function formatAttachmentSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return '';
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)}KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)}MB`;
}
