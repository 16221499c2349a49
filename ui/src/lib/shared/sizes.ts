const UNITS = ['B', 'KB', 'MB', 'GB'] as const;

/** A byte count in binary units (1 KB = 1,024 bytes); bytes are whole, larger units get `decimals` places. */
export function formatFileSize(bytes: number | null | undefined, decimals = 1): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return '';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(decimals)} ${UNITS[unit]}`;
}
