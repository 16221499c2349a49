// The minutes as a PDF: A4 portrait in millimetres, details, attendees, then one table per agenda section.
import { savePdfDocument } from '$lib/api/files';
import { formatDate } from '$lib/shared/dates';
import { ATTENDANCE_LABELS, bySortOrder, displayNumber, ITEM_STATUS_LABELS, itemNumber, PRIORITY_LABELS, sectionTree, type Attendee, type Item, type Meeting, type OrganisationPeople, type Section } from './meetings';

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

export async function minutesPdf(data: MinutesData) {
  const [{ jsPDF }, { autoTable }] = await Promise.all([import('jspdf'), import('jspdf-autotable')]);
  const { meeting } = data;
  const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
  const width = doc.internal.pageSize.getWidth();
  const half = width / 2;
  const people = data.usersByOrg.flatMap((o) => o.users);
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

  for (const { section, number } of sectionTree(data.sections)) {
    const rows: (string | { content: string; colSpan: number })[][] = [];
    for (const item of bySortOrder(data.items.filter((i) => i.sectionId === section.id))) {
      const person = people.find((p) => p.orgUserId === item.responsibilityUserId)?.name;
      rows.push([
        itemNumber(item, data.items, data.sections, meeting.meetingNumber),
        item.description,
        person ?? item.responsibility ?? '',
        item.dueDate ? formatDate(item.dueDate) : '',
        item.priority ? PRIORITY_LABELS[item.priority] : '',
        ITEM_STATUS_LABELS[item.status],
      ]);
      if (item.previousDescription) rows.push(['', { content: `Previous: ${item.previousDescription}`, colSpan: 5 }]);
      for (const c of item.comments) rows.push(['', { content: `[${c.authorName}] ${c.content}`, colSpan: 5 }]);
    }
    autoTable(doc, {
      startY: (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY + 6,
      margin: { left: MARGIN, right: MARGIN },
      head: [
        [{ content: `${number} ${section.name}`, colSpan: 6, styles: { fillColor: [70, 70, 70] } }],
        ['#', 'Description', 'Responsibility', 'Due Date', 'Priority', 'Status'],
      ],
      body: rows,
      styles: { fontSize: 8 },
      headStyles: { fillColor: [51, 51, 51] },
    });
  }
  await savePdfDocument(doc, `${displayNumber(meeting)} ${meeting.title}.pdf`.replace(/[\\/:*?"<>|]/g, '-'));
}
