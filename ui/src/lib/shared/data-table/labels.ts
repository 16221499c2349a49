import { formatFileSize } from '../sizes';
import type { DataTableColumn } from './types';

/** How a value is named in value lists and chips: its option label on option columns, else its text. */
export function valueLabel<T>(column: DataTableColumn<T> | undefined, value: string): string {
  return column?.meta?.options?.find((o) => o.value === value)?.label ?? value;
}

/** How a range bound is shown: file sizes for the `size` column, else the number. */
export function boundLabel(columnId: string, value: number): string {
  return columnId === 'size' ? formatFileSize(value, 1) : String(value);
}

/** A chip's text: the first two values followed by "+ {n} more". */
export function chipValues(labels: string[]): string {
  const shown = labels.slice(0, 2).join(', ');
  return labels.length > 2 ? `${shown} + ${labels.length - 2} more` : shown;
}
