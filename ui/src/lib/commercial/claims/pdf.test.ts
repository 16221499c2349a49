// The payment schedule read back: every amount printed is the service's figure, and the totals and
// the amount payable add up exactly.
import { describe, expect, it } from 'vitest';
import { pdfPages } from '$lib/shared/pdf/read-back';
import type { ClaimLine, ClaimPageData } from './claims';
import { paymentSchedulePdf } from './pdf';

const line = (id: string, description: string, over: Partial<ClaimLine>): ClaimLine => ({
  id, lineId: id, scheduleItemId: id, variationId: null, variationLineId: null, variationNumber: null, variationTitle: null,
  itemNumber: id, budgetCode: null, description, quantity: null, unit: null, rate: null, whenComplete: '0.00', previouslyApproved: '0.00',
  currentClaim: '0.00', claimedToDate: '0.00', percentageComplete: '0.00', assessedAmountThisClaim: null, assessedToDate: null,
  assessmentExplanation: null, retentionHeld: '0.00', justifications: [], justificationCount: 0, ...over,
});

function data(): ClaimPageData {
  const lines = [
    line('1', 'Cabling', { whenComplete: '10000.00', currentClaim: '6000.00', assessedAmountThisClaim: '5000.00', retentionHeld: '500.00' }),
    line('2', 'Switchboards', { whenComplete: '5000.00', previouslyApproved: '1000.10', currentClaim: '2500.05', retentionHeld: '250.01' }),
    { ...line('3', 'Downlights', { whenComplete: '1000.01', currentClaim: '0.10', retentionHeld: '0.01' }), variationNumber: '2', itemNumber: '1' },
  ];
  return {
    claim: {
      id: 'c1', contractId: 'k', claimNumber: 3, periodStart: '2026-01-01', periodEnd: '2026-01-31', dueDate: null, status: 'approved',
      notes: null, externalReference: null, lineCount: 3, whenComplete: '16000.01', totalClaimed: '8500.15', totalAssessed: '7500.15',
      totalThisClaim: '7500.15', approvedToDate: '1000.10', totalToDate: '8500.25', retentionHeld: '750.02', lines,
    },
    contract: { id: 'k', contractNumber: 'SC-001', contractCurrency: 'AUD', contractedOrganisation: { id: 'o', name: 'Coastal Electrical', logoUrl: null } } as ClaimPageData['contract'],
    isHost: true,
    permissions: { canSubmit: false, canApprove: true, canEditClaimed: false, canAssess: false, canViewFinancials: true },
    membershipRole: 'host', totalContractValue: '16000.01', contractWorksValue: '15000.00', approvedVariationsValue: '1000.01',
    currentReleaseRequest: { id: 'r', claimId: 'c1', releaseType: 'initial', releasePercentage: '50.00', requestedAmount: '100.03', status: 'approved' },
    workflowStatus: null,
  };
}

describe('payment schedule', () => {
  it('prints every line and totals that add up to the cent', async () => {
    const text = pdfPages((await paymentSchedulePdf(data(), 'Tower')).bytes()).join('\n');
    for (const expected of ['Payment Schedule', 'SC-001 Claim #3', 'Coastal Electrical', 'Period: 01 Jan 2026 to 31 Jan 2026', 'Cabling', 'Switchboards',
      'V2 1', 'Downlights', '10,000.00', '6,000.00', '5,000.00', '1,000.10', '2,500.05', '250.01',
      // Totals: claimed 8 500.15, approved 7 500.15, retention 750.02.
      '8,500.15', '7,500.15', '750.02', '16,000.01',
      'Amount this claim: 7,500.15', 'Retention held this claim: 750.02', 'Retention released: 100.03',
      // 7 500.15 - 750.02 + 100.03
      'Amount payable: 6,850.16']) expect(text).toContain(expected);
  });

  it('leaves out a release that is only requested', async () => {
    const d = data();
    d.currentReleaseRequest = { ...d.currentReleaseRequest!, status: 'requested' };
    const text = pdfPages((await paymentSchedulePdf(d)).bytes()).join('\n');
    expect(text).not.toContain('Retention released');
    expect(text).toContain('Amount payable: 6,750.13');
  });
});
