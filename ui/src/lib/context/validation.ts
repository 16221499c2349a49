// Field rules of the set-up flows.
import { isRealCalendarDate } from '$lib/shared/dates';

/** Names of projects and organisations: 2 to 49 characters. Returns the message, or null when valid. */
export function nameError(kind: 'Project' | 'Organisation', value: string): string | null {
  const v = value.trim();
  if (!v) return `${kind} name is required.`;
  if (v.length < 2) return `${kind} name must be at least 2 characters.`;
  if (v.length >= 50) return `${kind} name must be less than 50 characters.`;
  return null;
}

/** Keeps digits and one decimal point of a typed amount. */
export function cleanAmount(text: string): string {
  const kept = text.replace(/[^\d.]/g, '');
  const dot = kept.indexOf('.');
  return dot < 0 ? kept : kept.slice(0, dot + 1) + kept.slice(dot + 1).replace(/\./g, '');
}

export function dateOrderError(start: string, end: string): string | null {
  if ((start && !isRealCalendarDate(start)) || (end && !isRealCalendarDate(end))) return 'Please select a valid date.';
  return start && end && end < start ? 'End date cannot be before start date' : null;
}
