// What the XML import checks before anything is sent.

export const MAX_IMPORT_BYTES = 50 * 1024 * 1024;

/** Why this file cannot be imported into a program with `taskCount` tasks, or null when it can. */
export function importRefusal(file: { name: string; size: number }, taskCount: number, replaceExisting: boolean): string | null {
  if (!file.name.toLowerCase().endsWith('.xml')) return 'Please select an XML file (.xml)';
  if (file.size > MAX_IMPORT_BYTES) return 'File too large. Maximum size is 50MB.';
  if (taskCount > 0 && !replaceExisting) return `Program has ${taskCount} existing tasks. Enable "Replace existing data" to proceed.`;
  return null;
}
