// The payment schedule of an approved claim, written with the record-PDF builder: each line's value,
// what was approved before, what was claimed and approved this claim and the retention it holds, and
// the amount payable. Every figure is the service's, summed exactly.
import { centsDisplay, toCents } from '$lib/shared/schedule/decimal';
import { pdfFileName, recordPdf, type RecordPdf } from '$lib/shared/pdf/record-pdf';
import { amountPayable, claimTotals, countingAmount, periodText, type ClaimPageData } from './claims';

const show = (v: string | null | undefined) => centsDisplay(toCents(v ?? '0') ?? 0n);

export async function paymentSchedulePdf(data: ClaimPageData, project?: string | null): Promise<RecordPdf> {
  const { claim, contract } = data;
  const totals = claimTotals(claim.lines);
  const released = data.currentReleaseRequest && data.currentReleaseRequest.status !== 'requested' ? data.currentReleaseRequest.requestedAmount : null;
  const pdf = await recordPdf('landscape');
  pdf
    .header({ project, number: `${contract.contractNumber} Claim #${claim.claimNumber}`, title: 'Payment Schedule' })
    .keyValues([
      ['Contracted party', contract.contractedOrganisation?.name, 'Period', periodText(claim.periodStart, claim.periodEnd, ' to ')],
      ['Currency', contract.contractCurrency, 'Status', claim.status],
    ])
    .table({
      title: 'Schedule',
      columns: ['Item', 'Description', 'When Complete', 'Prev. Approved', 'Claimed', 'Approved', 'Retention'],
      rows: [
        ...claim.lines.map((l) => [
          l.variationNumber ? `V${l.variationNumber} ${l.itemNumber}` : l.itemNumber,
          l.description,
          show(l.whenComplete),
          show(l.previouslyApproved),
          show(l.currentClaim),
          show(countingAmount(l)),
          show(l.retentionHeld),
        ]),
        ['', 'Total', show(totals.whenComplete), show(totals.previouslyApproved), show(totals.claimed), show(totals.thisClaim), show(totals.retention)],
      ],
    })
    .keyValues([
      ['Amount this claim', show(totals.thisClaim)],
      ['Retention held this claim', show(totals.retention)],
      ['Retention released', released ? show(released) : null],
      ['Amount payable', show(amountPayable(totals.thisClaim, totals.retention, released))],
    ])
    .numberPages();
  return pdf;
}

export const paymentScheduleFileName = (data: ClaimPageData) =>
  pdfFileName(`Payment Schedule - ${data.contract.contractNumber} Claim #${data.claim.claimNumber}`);
