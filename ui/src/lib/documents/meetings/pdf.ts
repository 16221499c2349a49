// The minutes as a PDF: A4 portrait, details, attendees, then one table per agenda section that has items
// and a last one for items whose section no longer exists.
import { formatDate } from '$lib/shared/dates';
import { pdfFileName, recordPdf, type PdfCell, type RecordPdf } from '$lib/shared/pdf/record-pdf';
import { ATTENDANCE_LABELS, bySortOrder, displayNumber, ITEM_STATUS_LABELS, itemNumber, outlineNumbers, PRIORITY_LABELS, sectionTree, type Attachment, type Attendee, type Comment, type Item, type Meeting, type OrganisationPeople, type Section } from './meetings';

export interface MinutesData {
  meeting: Meeting;
  attendees: Attendee[];
  sections: Section[];
  items: Item[];
  projectName: string;
  projectAddress: string | null;
  usersByOrg: OrganisationPeople[];
}

export interface ItemTable {
  title: string;
  rows: PdfCell[][];
}

export const ITEM_COLUMNS = ['#', 'Description', 'Responsibility', 'Due Date', 'Priority', 'Status'];

/** Heading of the table of items whose section was removed from the agenda. */
export const LOOSE_ITEMS_TITLE = 'Items from removed sections';

const fileNames = (attachments: Attachment[]) => attachments.map((a) => a.fileName).join(', ');

/** A comment's line: "[author] text", followed by the names of its files ("[author] Files: a.pdf" when it has no text). */
export function commentLine(c: Comment): string {
  const text = c.content.trim();
  const files = c.attachments.length ? `Files: ${fileNames(c.attachments)}` : '';
  return `[${c.authorName}] ${text && files ? `${text} (${files})` : text || files}`;
}

/** The item tables of the minutes: one per section with items in outline order, then the items left without a section. */
export function itemTables(data: Pick<MinutesData, 'meeting' | 'sections' | 'items' | 'usersByOrg'>): ItemTable[] {
  const people = data.usersByOrg.flatMap((o) => o.users);
  const note = (content: string): PdfCell[] => ['', { content, colSpan: 5 }];
  const rows = (items: Item[]) =>
    bySortOrder(items).flatMap((item): PdfCell[][] => [
      [
        itemNumber(item, data.items, data.sections, data.meeting.meetingNumber),
        item.description,
        people.find((p) => p.orgUserId === item.responsibilityUserId)?.name ?? item.responsibility ?? '',
        item.dueDate ? formatDate(item.dueDate) : '',
        item.priority ? PRIORITY_LABELS[item.priority] : '',
        ITEM_STATUS_LABELS[item.status],
      ],
      ...(item.previousDescription ? [note(`Previous: ${item.previousDescription}`)] : []),
      ...(item.attachments.length ? [note(`Attachments: ${fileNames(item.attachments)}`)] : []),
      ...item.comments.map((c) => note(commentLine(c))),
    ]);
  const tables = sectionTree(data.sections)
    .map(({ section, number }) => ({ title: `${number} ${section.name}`, rows: rows(data.items.filter((i) => i.sectionId === section.id)) }))
    .filter((t) => t.rows.length > 0);
  const outline = outlineNumbers(data.sections);
  const loose = data.items.filter((i) => !i.sectionId || !outline.has(i.sectionId));
  // The items of each removed section together, in the order they are numbered.
  const removed = [...new Set(loose.map((i) => i.sectionId))];
  if (loose.length > 0) tables.push({ title: LOOSE_ITEMS_TITLE, rows: removed.flatMap((id) => rows(loose.filter((i) => i.sectionId === id))) });
  return tables;
}

/** The minutes written into a record PDF (pages numbered), ready to save. */
export async function minutesDocument(data: MinutesData): Promise<RecordPdf> {
  const { meeting } = data;
  const pdf = await recordPdf();
  pdf
    .header({ project: data.projectName, address: data.projectAddress, number: displayNumber(meeting), title: meeting.title })
    .keyValues([
      ['Type', meeting.typeName],
      ['Date', meeting.meetingDate ? formatDate(meeting.meetingDate) : '-', 'Time', meeting.startTime || meeting.endTime ? `${meeting.startTime ?? ''} - ${meeting.endTime ?? ''}` : null],
      ['Location', meeting.location],
      ['Status', meeting.status === 'minutes' ? 'Minutes Issued' : 'Awaiting Minutes', 'Author', meeting.authorName],
      ['Issued', meeting.issuedAt ? formatDate(meeting.issuedAt) : null],
    ])
    .paragraph('Overview', meeting.overview)
    .table({
      title: 'Attendees',
      columns: ['Name', 'Organisation', 'Status'],
      rows: data.attendees.map((a) => [a.name, a.organisationName || '-', ATTENDANCE_LABELS[a.attendanceStatus]]),
      fontSize: 9,
    });
  const tables = itemTables(data);
  for (const { title, rows } of tables) pdf.table({ title, columns: ITEM_COLUMNS, rows });
  if (tables.length === 0) pdf.table({ columns: ITEM_COLUMNS, rows: [], emptyText: 'No agenda items were recorded.' });
  return pdf.numberPages();
}

export async function minutesPdf(data: MinutesData) {
  const pdf = await minutesDocument(data);
  await pdf.save(pdfFileName(`${displayNumber(data.meeting)} ${data.meeting.title}`));
}
