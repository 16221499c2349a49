// The minutes as a PDF: A4 portrait in millimetres, details, attendees, then one table per agenda section
// and a last one for items whose section no longer exists.
import { savePdfDocument } from '$lib/api/files';
import { formatDate } from '$lib/shared/dates';
import { ATTENDANCE_LABELS, bySortOrder, displayNumber, ITEM_STATUS_LABELS, itemNumber, outlineNumbers, PRIORITY_LABELS, sectionTree, type Attendee, type Item, type Meeting, type OrganisationPeople, type Section } from './meetings';

export interface MinutesData {
  meeting: Meeting;
  attendees: Attendee[];
  sections: Section[];
  items: Item[];
  projectName: string;
  projectAddress: string | null;
  usersByOrg: OrganisationPeople[];
}

const MARGIN = 14;

type Cell = string | { content: string; colSpan: number };
export interface ItemTable {
  title: string;
  rows: Cell[][];
}

/** Heading of the table of items whose section was removed from the agenda. */
export const LOOSE_ITEMS_TITLE = 'Items from removed sections';

/** The item tables of the minutes: one per section in outline order, then the items left without a section. */
export function itemTables(data: Pick<MinutesData, 'meeting' | 'sections' | 'items' | 'usersByOrg'>): ItemTable[] {
  const people = data.usersByOrg.flatMap((o) => o.users);
  const rows = (items: Item[]) =>
    bySortOrder(items).flatMap((item): Cell[][] => [
      [
        itemNumber(item, data.items, data.sections, data.meeting.meetingNumber),
        item.description,
        people.find((p) => p.orgUserId === item.responsibilityUserId)?.name ?? item.responsibility ?? '',
        item.dueDate ? formatDate(item.dueDate) : '',
        item.priority ? PRIORITY_LABELS[item.priority] : '',
        ITEM_STATUS_LABELS[item.status],
      ],
      ...(item.previousDescription ? [['', { content: `Previous: ${item.previousDescription}`, colSpan: 5 }]] : []),
      ...item.comments.map((c) => ['', { content: `[${c.authorName}] ${c.content}`, colSpan: 5 }]),
    ]);
  const tables = sectionTree(data.sections).map(({ section, number }) => ({
    title: `${number} ${section.name}`,
    rows: rows(data.items.filter((i) => i.sectionId === section.id)),
  }));
  const outline = outlineNumbers(data.sections);
  const loose = data.items.filter((i) => !i.sectionId || !outline.has(i.sectionId));
  // The items of each removed section together, in the order they are numbered.
  const removed = [...new Set(loose.map((i) => i.sectionId))];
  if (loose.length > 0) tables.push({ title: LOOSE_ITEMS_TITLE, rows: removed.flatMap((id) => rows(loose.filter((i) => i.sectionId === id))) });
  return tables;
}

export async function minutesPdf(data: MinutesData) {
  const [{ jsPDF }, { autoTable }] = await Promise.all([import('jspdf'), import('jspdf-autotable')]);
  const { meeting } = data;
  const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
  const width = doc.internal.pageSize.getWidth();
  const half = width / 2;
  let y = 15;

  doc.setFontSize(10).setTextColor(120).text(`Project: ${data.projectName}`, MARGIN, y);
  doc.setTextColor(0);
  if (data.projectAddress) doc.setFontSize(9).text(data.projectAddress, MARGIN, (y += 5));
  doc.setFontSize(18).text(displayNumber(meeting), MARGIN, (y += 9));
  doc.setFontSize(14).text(meeting.title, MARGIN, (y += 7));
  doc.setFontSize(10);
  doc.text(`Type: ${meeting.typeName}`, MARGIN, (y += 8));
  doc.text(`Date: ${meeting.meetingDate ? formatDate(meeting.meetingDate) : '-'}`, MARGIN, (y += 5));
  if (meeting.startTime || meeting.endTime) doc.text(`Time: ${meeting.startTime ?? ''} - ${meeting.endTime ?? ''}`, half, y);
  if (meeting.location) doc.text(`Location: ${meeting.location}`, MARGIN, (y += 5));
  doc.text(`Status: ${meeting.status === 'minutes' ? 'Minutes Issued' : 'Awaiting Minutes'}`, MARGIN, (y += 5));
  doc.text(`Author: ${meeting.authorName}`, half, y);
  if (meeting.issuedAt) doc.text(`Issued: ${formatDate(meeting.issuedAt)}`, MARGIN, (y += 5));
  if (meeting.overview) {
    doc.setFont('helvetica', 'bold').text('Overview', MARGIN, (y += 8));
    doc.setFont('helvetica', 'normal');
    for (const line of doc.splitTextToSize(meeting.overview, width - 2 * MARGIN) as string[]) doc.text(line, MARGIN, (y += 4.5));
  }

  autoTable(doc, {
    startY: y + 6,
    margin: { left: MARGIN, right: MARGIN },
    head: [[{ content: 'Attendees', colSpan: 3, styles: { fillColor: [70, 70, 70] } }], ['Name', 'Organisation', 'Status']],
    body: data.attendees.map((a) => [a.name, a.organisationName || '-', ATTENDANCE_LABELS[a.attendanceStatus]]),
    styles: { fontSize: 9 },
    headStyles: { fillColor: [51, 51, 51] },
  });

  for (const { title, rows } of itemTables(data)) {
    autoTable(doc, {
      startY: (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY + 6,
      margin: { left: MARGIN, right: MARGIN },
      head: [
        [{ content: title, colSpan: 6, styles: { fillColor: [70, 70, 70] } }],
        ['#', 'Description', 'Responsibility', 'Due Date', 'Priority', 'Status'],
      ],
      body: rows,
      styles: { fontSize: 8 },
      headStyles: { fillColor: [51, 51, 51] },
    });
  }
  await savePdfDocument(doc, `${displayNumber(meeting)} ${meeting.title}.pdf`.replace(/[\\/:*?"<>|]/g, '-'));
}
