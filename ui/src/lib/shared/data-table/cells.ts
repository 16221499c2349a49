import { formatDate } from '../dates';
import { valueLabel } from './labels';
import type { DataTableColumn } from './types';

/** A cell's text when the column has no renderer of its own. */
export function cellText<T>(column: DataTableColumn<T>, value: unknown): string {
  if (column.format) return column.format(value);
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return value.map((v) => cellText(column, v)).join(', ');
  if (value instanceof Date || column.meta?.type === 'date') return formatDate(value as string | Date);
  if (column.meta?.options) return valueLabel(column, String(value));
  return String(value);
}

/** A value as exported: dates of date columns become dates, everything else stays as it is. */
export function exportValue<T>(column: DataTableColumn<T>, value: unknown): unknown {
  if (column.meta?.type === 'date' && typeof value === 'string' && value) {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? value : date;
  }
  return value;
}
