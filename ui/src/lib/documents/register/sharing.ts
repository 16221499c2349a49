// Getting documents out of the register: which rows can be combined into one PDF, and public links
// (their choices, their address, how a shared document is named, when a link expires).
import { plural } from '$lib/shared/plural';

/** A PDF by its content type or its `.pdf` name. */
export function isPdf(row: { contentType?: string | null; fileName?: string | null }): boolean {
  return (row.contentType ?? '').split(';')[0].trim().toLowerCase() === 'application/pdf' || /\.pdf$/i.test(row.fileName ?? '');
}

/** The refusal of "Download as Single PDF" when some of the selection are not PDFs, else null. */
export function combineRefusal(rows: { contentType?: string | null; fileName?: string | null }[]): string | null {
  const notPdf = rows.filter((r) => !isPdf(r)).length;
  return notPdf ? `Cannot combine files: ${notPdf} file(s) are not PDFs` : null;
}

export const LINK_EXPIRATIONS = [
  { days: 7, label: '7 days' },
  { days: 30, label: '30 days' },
] as const;
export type LinkDays = (typeof LINK_EXPIRATIONS)[number]['days'];

/** How the creation dialog lists a document: its number, else its title, else the start of its id. */
export function shareLabel(row: { id: string; documentNumber?: string | null; documentName?: string | null }): string {
  return row.documentNumber?.trim() || row.documentName?.trim() || `Document ${row.id.slice(0, 8)}`;
}

/** The address a link is opened at: `{web application origin}/public/{token}`. */
export function publicLinkAddress(origin: string, token: string): string {
  return `${origin.replace(/\/+$/, '')}/public/${encodeURIComponent(token)}`;
}

/** The summary under a new link: "• Expires in 7 days" and "• 3 documents". */
export function linkSummary(days: LinkDays, documents: number): string[] {
  const label = LINK_EXPIRATIONS.find((e) => e.days === days)?.label ?? `${days} days`;
  return [`• Expires in ${label}`, `• ${plural(documents, 'document')}`];
}

const DAY_MS = 86_400_000;
// Each unit from the distance at which it is used: days up to two months, so a 30-day link reads "in 30 days".
const UNITS: [Intl.RelativeTimeFormatUnit, number, number][] = [
  ['year', 365 * DAY_MS, 365 * DAY_MS],
  ['month', 30 * DAY_MS, 60 * DAY_MS],
  ['day', DAY_MS, DAY_MS],
  ['hour', 3_600_000, 3_600_000],
  ['minute', 60_000, 60_000],
];

/** An instant relative to now, in words: "in 7 days", "in 3 hours", "2 days ago", "now". */
export function relativeTime(instant: string, now: Date = new Date()): string {
  const difference = new Date(instant).getTime() - now.getTime();
  const words = new Intl.RelativeTimeFormat('en', { numeric: 'auto' });
  for (const [unit, size, from] of UNITS) {
    if (Math.abs(difference) >= from) return words.format(Math.round(difference / size), unit);
  }
  return words.format(0, 'second');
}

/** The page of a public link, as the service answers for a live link. */
export interface PublicLinkData {
  link: { expiresAt: string; accessCount: number; dateCreated: string };
  project: { name: string };
  organisation: { name: string };
  sharedBy: string;
  documents: { id: string; documentNumber: string; title: string; revision: string; fileName: string; contentType: string; size: number | null }[];
}

/** What the public page shows: the link's documents, or why it cannot show them. */
export type PublicLinkPage = { token: string; shared: PublicLinkData; refused?: undefined } | { token: string; shared?: undefined; refused: { status: number; message: string } };
