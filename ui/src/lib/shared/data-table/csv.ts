import { formatDate } from '../dates';

/** Text of one exported value: numbers and booleans as text, dates as the user's date ("15 Mar 2026"), missing values empty, other values as JSON. */
export function exportText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? '' : formatDate(value);
  return JSON.stringify(value);
}

/** A field, in double quotes with inner quotes doubled when it holds a comma, a double quote or a line break. */
export function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** The file's text: the headings, then one line per row, joined by line feeds. */
export function toCsv(headings: string[], rows: string[][]): string {
  return [headings, ...rows].map((line) => line.map(csvField).join(',')).join('\n');
}

/** The file's bytes: UTF-8 with a byte-order mark. */
export function csvBlob(headings: string[], rows: string[][]): Blob {
  return new Blob(['\uFEFF', toCsv(headings, rows)], { type: 'text/csv;charset=utf-8' });
}
