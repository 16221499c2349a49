// The inspection report: the project and organisation, the inspection's facts, each section's items with
// their answers, notes and activity, photos scaled into the page, signatures and "Page n of m".
import { apiFetch } from '$lib/api/client';
import { formatDate, formatDateTime, today } from '$lib/shared/dates';
import { storageUrl } from '$lib/shared/files/addresses';
import { recordPdf, type PdfImage, type RecordPdf } from '$lib/shared/pdf/record-pdf';
import { answerText, groupBySection, isAnswered, observationLine, progressPercent, reportFileName, RESULT_LABELS, STATUS_LABELS, type ActivityRow, type InspectionPageData, type PassFail } from './inspections';

/** A photo ready for the page: JPEG data scaled to at most 600 px, or null when it could not be read. */
export interface ReportPhoto {
  data: string | null;
  width?: number;
  height?: number;
}

const REPORTED_ACTIONS = new Set(['result_changed', 'value_changed', 'contributed', 'rejected']);

/** One activity line of the report, or null for actions the report leaves out. */
export function activityLine(a: ActivityRow): string | null {
  if (!REPORTED_ACTIONS.has(a.action)) return null;
  const at = `${formatDateTime(a.dateCreated)} - ${a.userName}: `;
  if (a.action === 'result_changed') return `${at}result -> ${a.newValue ? (RESULT_LABELS[a.newValue as PassFail] ?? a.newValue) : '—'}`;
  if (a.action === 'value_changed') return `${at}value -> ${a.newValue || '(empty)'}`;
  if (a.action === 'rejected') return `${at}${a.comment ? `rejected - "${a.comment}"` : 'rejected'}`;
  return `${at}contributed`;
}

/** The report as a document; photos are given by photo id. */
export async function buildInspectionReport(
  data: InspectionPageData,
  activityByItem: Record<string, ActivityRow[]>,
  photos: Map<string, ReportPhoto>,
): Promise<RecordPdf> {
  const i = data.inspection;
  const answered = data.items.filter(isAnswered).length;
  const pdf = await recordPdf();
  pdf.header({
    project: data.pdfHeader.project?.name ?? null,
    address: [data.pdfHeader.hostOrg?.name, data.pdfHeader.project?.address].filter(Boolean).join(' · ') || null,
    number: 'Inspection Report',
    title: i.displayName,
  });
  pdf.keyValues([
    ['Status', STATUS_LABELS[i.status], 'Created', formatDate(i.createdAt)],
    ['Inspector', i.inspectorName || '—', 'Completed', i.completedAt ? formatDate(i.completedAt) : '—'],
    ['Location', i.locationBreadcrumb || '—', 'Progress', `${answered}/${data.items.length} (${progressPercent(answered, data.items.length)}%)`],
    ['Template', `${i.templateName} (version ${i.templateVersion})`, 'Due', i.dueDate ? formatDate(i.dueDate) : null],
  ]);
  for (const section of groupBySection(data.sections, data.items)) {
    pdf.table({
      title: section.name,
      columns: ['Item', 'Answer', 'Notes'],
      rows: section.items.map((item) => [
        item.responsibleOrgName ? `${item.label}  [${item.responsibleOrgName}]` : item.label,
        answerText(item),
        item.notes ?? '',
      ]),
    });
    const lines: string[] = [];
    const pictures: PdfImage[] = [];
    for (const item of section.items) {
      for (const a of activityByItem[item.id] ?? []) {
        const line = activityLine(a);
        if (line) lines.push(`${item.label}: ${line}`);
      }
      for (const o of item.linkedObservations ?? []) lines.push(`${item.label}: ${observationLine(o)}`);
      for (const a of item.attachments) lines.push(`${item.label}: (File) ${a.fileName}`);
      for (const p of item.photos) {
        const photo = photos.get(p.id);
        pictures.push({ data: photo?.data ?? null, width: photo?.width, height: photo?.height, caption: `${item.label} — ${p.fileName}` });
      }
    }
    if (lines.length) pdf.paragraph('Activity', lines.join('\n'));
    pdf.images(pictures);
  }
  const signed = data.signatures.filter((s) => s.signature);
  if (signed.length)
    pdf.signatures(signed.map((s) => ({ label: `${STATUS_LABELS[s.toStatus]} by`, name: s.signerName, date: formatDateTime(s.timestamp), image: s.signature })));
  pdf.doc.setFontSize(8).setTextColor(120);
  const pages = pdf.doc.getNumberOfPages();
  for (let n = 1; n <= pages; n++) {
    pdf.doc.setPage(n);
    pdf.doc.text(`Generated ${formatDateTime(new Date())}`, 14, pdf.doc.internal.pageSize.getHeight() - 8);
  }
  pdf.doc.setTextColor(0);
  return pdf.numberPages();
}

/** A stored photo as JPEG data at most `max` pixels wide or high. */
async function scaledPhoto(key: string, max = 600): Promise<ReportPhoto> {
  try {
    const res = await apiFetch(storageUrl(key, 'preview'));
    if (!res.ok) return { data: null };
    const bitmap = await createImageBitmap(await res.blob());
    const scale = Math.min(1, max / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(bitmap.width * scale);
    canvas.height = Math.round(bitmap.height * scale);
    canvas.getContext('2d')!.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return { data: canvas.toDataURL('image/jpeg', 0.85), width: canvas.width, height: canvas.height };
  } catch {
    return { data: null };
  }
}

/** Builds the report with the photos read from the store and saves it as "{name}_{date}.pdf". */
export async function inspectionReport(data: InspectionPageData, activityByItem: Record<string, ActivityRow[]>): Promise<void> {
  const photos = new Map<string, ReportPhoto>();
  for (const item of data.items) for (const p of item.photos) photos.set(p.id, p.fileKey ? await scaledPhoto(p.fileKey) : { data: null });
  const pdf = await buildInspectionReport(data, activityByItem, photos);
  await pdf.save(reportFileName(data.inspection.displayName, today()));
}
