// Progress claims, variations and payments as the pages read them, their labels, and the exact
// arithmetic the pages preview with (amounts arrive from the service as decimal text).
import { centsText, toCents } from '$lib/shared/schedule/decimal';
import type { Contract } from '../contracts/contracts';
import { byClaimedToDate, type LineClaim } from './money';

export type ClaimStatus = 'draft' | 'submitted' | 'approved' | 'rejected';
export type VariationStatus = ClaimStatus;

export const STATUS_LABELS: Record<ClaimStatus, string> = { draft: 'Draft', submitted: 'Submitted', approved: 'Approved', rejected: 'Rejected' };
export const STATUS_STYLES: Record<ClaimStatus, 'default' | 'secondary' | 'destructive' | 'warning' | 'success' | 'outline'> = {
  draft: 'outline',
  submitted: 'warning',
  approved: 'success',
  rejected: 'destructive',
};
/** The status badge's text: anything unknown reads as a draft. */
export const statusLabel = (status: string) => STATUS_LABELS[status as ClaimStatus] ?? 'Draft';
export const statusStyle = (status: string) => STATUS_STYLES[status as ClaimStatus] ?? 'outline';

export const PAYMENT_METHOD_LABELS: Record<string, string> = { eft: 'EFT', cheque: 'Cheque', cash: 'Cash', card: 'Card', other: 'Other' };
export const PAYMENT_SOURCE_LABELS: Record<string, string> = { manual: 'Manual', xero: 'Xero', myob: 'MYOB', quickbooks: 'QuickBooks', jobpac: 'Jobpac' };

export interface Justification {
  id: string;
  justificationText: string;
  dateCreated: string;
  createdBy: string;
}

export interface ClaimLine {
  id: string;
  lineId: string;
  scheduleItemId: string | null;
  variationId: string | null;
  variationLineId: string | null;
  variationNumber: string | null;
  variationTitle: string | null;
  itemNumber: string;
  budgetCode: string | null;
  description: string;
  quantity: string | null;
  unit: string | null;
  rate: string | null;
  whenComplete: string;
  previouslyApproved: string;
  currentClaim: string;
  claimedToDate: string;
  percentageComplete: string;
  assessedAmountThisClaim: string | null;
  assessedToDate: string | null;
  assessmentExplanation: string | null;
  retentionHeld: string;
  justifications: Justification[];
  justificationCount: number;
}

export interface Claim {
  id: string;
  contractId: string;
  claimNumber: number;
  periodStart: string;
  periodEnd: string;
  dueDate: string | null;
  status: ClaimStatus;
  notes: string | null;
  externalReference: string | null;
  lineCount: number;
  whenComplete: string;
  totalClaimed: string;
  totalAssessed: string | null;
  totalThisClaim: string;
  approvedToDate: string;
  totalToDate: string;
  retentionHeld: string;
  paymentSummary?: { sum: string };
  lines?: ClaimLine[];
}

export interface ClaimPermissions {
  canSubmit: boolean;
  canApprove: boolean;
  canEditClaimed: boolean;
  canAssess: boolean;
  canViewFinancials: boolean;
}

/** The contract as its pages read it. */
export type ContractRef = Contract;

export interface ClaimsData {
  isHost: boolean;
  claims: Claim[];
  permissions: ClaimPermissions;
  contract: ContractRef;
  contractStatusSummary: {
    contractWorks: string;
    approvedVariations: string;
    revisedContractWorks: string;
    approvedToDate: string;
    retentionHeld: string | null;
  };
  contractedOrganisation: { id: string; name: string };
}

export interface ReleaseInfo {
  isTriggered: boolean;
  approvalPercentage: string;
  minApprovalThreshold: string;
  totalRetentionHeld: string;
  previouslyReleased: string;
  availableRetention: string;
  retentionReleaseAmount: string;
  releasePercentage: string;
  initialReleaseMade: boolean;
}

export interface ReleaseRequest {
  id: string;
  claimId: string;
  releaseType: 'initial' | 'final';
  releasePercentage: string;
  requestedAmount: string;
  status: string;
}

export interface ClaimPageData {
  isHost: boolean;
  claim: Claim & { lines: ClaimLine[] };
  contract: ContractRef;
  permissions: ClaimPermissions;
  membershipRole: 'host' | 'partner';
  totalContractValue: string;
  contractWorksValue: string;
  approvedVariationsValue: string;
  totalRetentionHeld?: string;
  retentionReleaseInfo?: ReleaseInfo;
  currentReleaseRequest?: ReleaseRequest | null;
  contractReleases?: ReleaseRequest[];
  payments?: { id: string; amount: string; paymentDate: string; source: string }[];
  paymentSummary?: { sum: string };
  workflowStatus: { userCanAct: boolean; workflowStatus: string } | null;
}

export interface Variation {
  id: string;
  variationNumber: string;
  title: string;
  description: string | null;
  notes: string | null;
  variationValue: string;
  status: VariationStatus;
  approvedDate: string | null;
}

export interface VariationsData {
  isHost: boolean;
  variations: Variation[];
  permissions: { canSubmit: boolean; canApprove: boolean };
  contract: ContractRef;
}

export interface VariationPageData {
  isHost: boolean;
  variation: Variation;
  lines: import('$lib/shared/schedule/rows').ScheduleRow[];
  permissions: { canSubmit: boolean; canApprove: boolean; canEditLines: boolean };
  claimedLineIds: string[];
  contract: ContractRef;
}

export interface Payment {
  id: string;
  claimId: string;
  claimNumber: number;
  periodStart: string;
  periodEnd: string;
  amount: string;
  paymentDate: string;
  paymentReference: string | null;
  paymentMethod: string | null;
  notes: string | null;
  source: string;
}

export interface PayableClaim {
  id: string;
  claimNumber: number;
  totalThisClaim: string;
  retentionHeld: string;
  amountDue: string;
  paidSoFar: string;
}

export interface PaymentsData {
  isHost: boolean;
  payments: Payment[];
  claims: PayableClaim[];
  total: string;
  currency: string;
  canManage: boolean;
  contractClassification: string;
  contract: ContractRef;
}

const cents = (v: string | null | undefined) => toCents(v ?? '0') ?? 0n;

/** The preview of a line claimed to `toDate` (decimal text); null when the text is not money. */
export function previewLine(line: ClaimLine, toDate: string): LineClaim | null {
  const value = toCents(toDate.trim() === '' ? '0' : toDate.trim());
  if (value === null) return null;
  return byClaimedToDate({ whenComplete: cents(line.whenComplete), previouslyApproved: cents(line.previouslyApproved) }, value);
}

/** The amount of a line that counts: the assessment when there is one, else the claim. */
export const countingAmount = (line: ClaimLine) => line.assessedAmountThisClaim ?? line.currentClaim;

/** Sums of the claim's lines, exact, as decimal text. */
export function claimTotals(lines: ClaimLine[]) {
  const sum = (pick: (l: ClaimLine) => string | null) => centsText(lines.reduce((s, l) => s + cents(pick(l)), 0n));
  return {
    whenComplete: sum((l) => l.whenComplete),
    previouslyApproved: sum((l) => l.previouslyApproved),
    claimed: sum((l) => l.currentClaim),
    thisClaim: sum(countingAmount),
    retention: sum((l) => l.retentionHeld),
  };
}

/** What a claim pays: this claim's approved amount less its retention, plus released retention. */
export function amountPayable(thisClaim: string, retention: string, released: string | null = null): string {
  return centsText(cents(thisClaim) - cents(retention) + cents(released));
}

/** "Claim #{n} — {total} (paid: {paid})" for the payment dialog's claim picker. */
export const claimChoiceLabel = (c: PayableClaim, money: (v: string) => string) =>
  `Claim #${c.claimNumber} — ${money(c.amountDue)} (paid: ${money(c.paidSoFar)})`;

/** What is left to pay on a claim: due less paid, plus the payment being edited; never below 0. */
export function remainingOn(c: PayableClaim, editing: string | null = null): string {
  const left = cents(c.amountDue) - cents(c.paidSoFar) + cents(editing);
  return centsText(left > 0n ? left : 0n);
}

/** Why an amount cannot be paid on a claim, or null. Amounts are exact cents: no tolerance is needed. */
export function paymentAmountError(amount: string, c: PayableClaim, editing: string | null = null): string | null {
  const value = toCents(amount.trim());
  if (value === null || value <= 0n) return 'Amount must be greater than 0';
  const remaining = remainingOn(c, editing);
  if (value > cents(remaining)) return `Amount exceeds remaining balance of ${remaining}.`;
  return null;
}

/** "01 Jan 2026 → 31 Jan 2026": two-digit days and short months (PDF fonts have no arrow: they join with " to "). */
export function periodText(start: string, end: string, joiner = ' → '): string {
  const fmt = (d: string) => {
    const [y, m, day] = d.split('-').map(Number);
    const month = new Date(Date.UTC(y, m - 1, day)).toLocaleString('en-AU', { month: 'short', timeZone: 'UTC' });
    return `${String(day).padStart(2, '0')} ${month} ${y}`;
  };
  return `${fmt(start)}${joiner}${fmt(end)}`;
}
