// The mail as a PDF: number and subject, who sent it to whom and when, its type, status and response,
// custom fields, the message as text and the list of attachments.
import { formatDateTime } from '$lib/shared/dates';
import { pdfFileName, recordPdf, type RecordPdf } from '$lib/shared/pdf/record-pdf';
import { attachmentSize, senderName, type MailItem } from './mail';

/** The body's text: paragraphs and list items on their own lines, tags and hidden markers dropped. */
export function bodyText(html: string): string {
  return html
    .replace(/<p[^>]*hidden[^>]*><\/p>/g, '')
    .replace(/<br\s*\/?>/g, '\n')
    .replace(/<li[^>]*>/g, '- ')
    .replace(/<\/(p|div|h[1-6]|li|tr)>/g, '\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export async function mailDocument(mail: MailItem, projectName: string): Promise<RecordPdf> {
  const names = (type: 'to' | 'cc') =>
    mail.recipients.filter((r) => r.type === type).map((r) => (r.organisation ? `${r.name || r.email} (${r.organisation})` : r.name || r.email)).join(', ');
  const pdf = await recordPdf();
  pdf
    .header({ project: projectName, number: mail.mailNumber ?? 'Draft', title: mail.subject })
    .keyValues([
      ['From', `${senderName(mail)}${mail.fromOrganisation ? ` (${mail.fromOrganisation})` : ''}`, 'Date', formatDateTime(mail.dateCreated)],
      ['To', names('to')],
      ['Cc', names('cc') || null],
      ['Type', mail.mailType.name, 'Status', mail.status?.name ?? 'N/A'],
      ['Response', mail.response?.name ?? null, 'Due Date', mail.responseDate ? mail.responseDate.slice(0, 10) : null],
      ...mail.customFieldValues.map((f): [string, string] => [f.name, f.value]),
    ])
    .paragraph('Message', bodyText(mail.body))
    .table({
      title: `Attachments (${mail.attachments.length})`,
      columns: ['Name', 'Kind', 'Size'],
      rows: mail.attachments.map((a) => [a.name, a.attachmentType === 'local' ? 'File' : a.attachmentType.replace('-reference', '').replaceAll('-', ' '), attachmentSize(a.size)]),
    });
  return pdf.numberPages();
}

export async function mailPdf(mail: MailItem, projectName: string) {
  const pdf = await mailDocument(mail, projectName);
  await pdf.save(pdfFileName(`${mail.subject} - Vanoku Mail`));
}
