// Contracts: the records as the service sends them, labels, and the register's pure logic.
import { daysBetween } from '$lib/shared/dates';
import { toCents } from '$lib/shared/schedule/decimal';
import type { ScheduleRow } from '$lib/shared/schedule/rows';
import type { WorkflowProgress } from '$lib/documents/workflows/workflows';

export type Classification = 'cost' | 'revenue';
export type StatusStyle = 'default' | 'secondary' | 'destructive' | 'warning' | 'success' | 'outline';

export interface ContractType { id: string; name: string; contractTypePrefix: string; description: string | null; isActive?: boolean }
export interface ContractStatus { id: string; name: string; contractStatusStyle: StatusStyle; description: string | null; isActive?: boolean }
export interface TaxRate { id: string; code: string; name: string; rate: string; isDefault: boolean; isActive?: boolean }
export interface OrganisationRef { id: string; name: string; logoUrl: string | null }

export interface RegisterRow {
  id: string;
  contractNumber: string;
  contractName: string;
  contractType: { id: string; name: string; prefix: string };
  contractStatus: { id: string; name: string; style: string };
  contractedOrganisation: OrganisationRef;
  contractClassification: Classification;
  totalScheduleOfValues: string | number;
  approvedAmount: string | number;
  progressPercentage: number;
  claimsCount: number;
  contractCurrency: string;
}

export interface Contract {
  id: string;
  contractNumber: string;
  title: string;
  description: string | null;
  contractType: { id: string; name: string; prefix: string };
  contractStatus: { id: string; name: string; style: string };
  contractedOrganisation: OrganisationRef;
  contractClassification: Classification;
  progressClaimFrequency: string;
  warrantyPeriodMonths: number | null;
  contractCurrency: string;
  paymentTerms: string | null;
  notes: string | null;
  totalContractValue: string | null;
  startDate: string | null;
  contractExecutionDate: string | null;
  estimatedCompletionDate: string | null;
  actualCompletionDate: string | null;
  contractTypeId: string;
  contractStatusId: string;
  contractedOrganisationId: string;
  paymentTermsDays: number | null;
  isPrivate: boolean;
  emailNotificationsEnabled: boolean;
  crossOrganisationAccessEnabled: boolean;
  allowClaimingUnapprovedVariations: boolean;
}

export interface RevisionState {
  isDraft: boolean;
  hasPublishedRevision: boolean;
  revisionNumber: number;
  revisions: { id: string; revisionNumber: number; status: 'draft' | 'published'; total: string; publishedAt: string | null; publishedBy: string }[];
}

export interface ContractDetails {
  contract: Contract;
  scheduleItems: ScheduleRow[];
  timeline: { id: string; eventType: string; dateCreated: string; performedBy: { name: string } }[];
  permissions: { canEditContract: boolean };
  claimedItemIds: string[];
  taxRates: TaxRate[];
  approvedVariationsTotal: string | number;
  isHost: boolean;
  revision: RevisionState;
  workflowStatus: ExecutionWorkflow | null;
  costCodes?: { code: string; name: string }[];
  costTypes?: { code: string; name: string }[];
}

/** The pages of a contract, each the last segment of its address. */
export type ContractTab = 'contractdetails' | 'progressclaims' | 'variations' | 'payments' | 'contacts' | 'compliance' | 'approvals' | 'settings';

/** Where a contract's execution approval stands. */
export type ExecutionStatus = 'draft' | 'pending_approval' | 'active' | 'executed' | 'cancelled';
export const EXECUTION_STATUS_LABELS: Record<ExecutionStatus, string> = {
  executed: 'Executed', active: 'Active', pending_approval: 'Pending Approval', draft: 'Draft', cancelled: 'Cancelled',
};
export const executionStatusLabel = (s: string) => EXECUTION_STATUS_LABELS[s as ExecutionStatus] ?? s;

/** The contract's execution workflow as its page shows it. */
export interface ExecutionWorkflow extends WorkflowProgress {
  userCanAct: boolean;
  executionStatus: ExecutionStatus;
}

/** The steps a rejection of the current step may send the work back to: those before it. */
export function revertChoices(workflow: WorkflowProgress, currentStepId: string): { value: string; label: string }[] {
  const steps = [...workflow.steps].sort((a, b) => a.order - b.order);
  const current = steps.find((s) => s.id === currentStepId);
  if (!current) return [];
  return steps.filter((s) => s.order < current.order).map((s) => ({ value: s.id, label: `Step ${s.order}: ${s.name}` }));
}

/** A contract awaiting execution approval in the approvals queue. */
export interface QueuedContract {
  id: string;
  workflowId: string;
  contractNumber: string;
  title: string;
  contractedOrganisation: OrganisationRef;
  status: string;
  contractValue: string | null;
  contractCurrency: string;
  workflow: { currentStepOrder: number | null; currentStepName: string | null; totalSteps: number; participants: { name: string; status: string }[] };
  submitted: string | null;
}
export interface ApprovalQueue<T> { ready: T[]; upcoming: T[] }
export type QueueTab = 'claims' | 'contracts' | 'variations';
export const QUEUE_TABS: { tab: QueueTab; label: string }[] = [
  { tab: 'claims', label: 'Progress Claims' }, { tab: 'contracts', label: 'Contracts' }, { tab: 'variations', label: 'Variations' },
];
export const queueTab = (value: string | null): QueueTab => (QUEUE_TABS.some((t) => t.tab === value) ? (value as QueueTab) : 'claims');
/** "Step {n} of {total}" with the step's name, as the queue's workflow column shows a workflow. */
export const stepText = (w: QueuedContract['workflow']) =>
  w.currentStepOrder === null ? '' : `Step ${w.currentStepOrder} of ${w.totalSteps}: ${w.currentStepName || 'Unknown'}`;

export interface Person { id: string; name: string; email: string }
export interface Contact { id: string; organisationUserId: string; name: string; email: string; dateAdded: string }
export type ComplianceCategory = 'insurance' | 'report' | 'declaration' | 'certification' | 'other';
export type ComplianceFrequency = 'once' | 'monthly' | 'per_claim';
export interface ComplianceType {
  id: string; name: string; description: string | null; category: ComplianceCategory; isRequired: boolean; frequency: ComplianceFrequency;
}
export interface ComplianceDocument {
  id: string; requirementId: string; fileName: string; fileSize: number; storageKey: string; contentType: string;
  reference: string | null; expiryDate: string | null; notes: string | null; uploadedAt: string;
  uploadedBy: { name: string; email: string | null }; verifiedAt: string | null;
}
export interface ComplianceRequirement {
  id: string; complianceDocumentTypeId: string; isRequired: boolean; name: string; description: string | null;
  category: ComplianceCategory; frequency: ComplianceFrequency; documents: ComplianceDocument[];
}

/** The page data of a contract's tabs other than its details. */
export interface ContactsData { contract: Contract; contractContacts: Contact[]; candidates: Person[]; isHost: boolean; canEdit: boolean }
export interface ComplianceData {
  contract: Contract; complianceRequirements: ComplianceRequirement[]; complianceTypes: ComplianceType[];
  isHost: boolean; canEdit: boolean; canSupply: boolean; today: string;
}

export interface WorkflowTemplateRef { id: string; name: string; scope: 'Project' | 'Organisation' }
export interface SettingsData {
  contract: Contract;
  retention: RetentionValues;
  contractTypes: ContractType[];
  contractStatuses: ContractStatus[];
  organisations: Record<string, OrganisationRef>;
  isHost: boolean;
  canEdit: boolean;
  canDelete: boolean;
  currentClaimWorkflowTemplateId: string | null;
  currentExecutionWorkflowTemplateId: string | null;
  currentVariationWorkflowTemplateId: string | null;
  progressClaimWorkflowTemplates: WorkflowTemplateRef[];
  executionWorkflowTemplates: WorkflowTemplateRef[];
  variationWorkflowTemplates: WorkflowTemplateRef[];
  policies: AccessPolicy[];
}

/** What a partner organisation may do on a contract. */
export interface AccessPolicy {
  id: string;
  organisationId: string;
  organisationName: string;
  canSubmitClaims: boolean;
  canSubmitVariations: boolean;
  canViewFinancials: boolean;
  canManageAttachments: boolean;
  emailNotifications: boolean;
  inAppNotifications: boolean;
}
export type PolicyField = 'canSubmitClaims' | 'canSubmitVariations' | 'canViewFinancials' | 'canManageAttachments';
export const POLICY_FIELDS: { field: PolicyField; label: string; description: string }[] = [
  { field: 'canSubmitClaims', label: 'Can submit claims', description: 'Its people may submit progress claims on this contract' },
  { field: 'canSubmitVariations', label: 'Can submit variations', description: 'Its people may submit variations on this contract' },
  { field: 'canViewFinancials', label: 'Can view financials', description: 'Its people see the contract value and its schedule of values' },
  { field: 'canManageAttachments', label: 'Can manage attachments', description: "Its people may add and remove the contract's attachments" },
];

export type ContractFlag = 'isPrivate' | 'emailNotificationsEnabled' | 'crossOrganisationAccessEnabled' | 'allowClaimingUnapprovedVariations';

/** The contract's dates as the date inputs hold them (YYYY-MM-DD or ''). */
export function dateField(value: string | null | undefined): string {
  return value ? value.slice(0, 10) : '';
}

export const COMPLIANCE_CATEGORY_LABELS: Record<ComplianceCategory, string> = {
  insurance: 'Insurance', report: 'Report', declaration: 'Declaration', certification: 'Certification', other: 'Other',
};
export const COMPLIANCE_FREQUENCY_LABELS: Record<ComplianceFrequency, string> = { once: 'Once', monthly: 'Monthly', per_claim: 'Per Claim' };

/** Documents expiring within this many days are flagged before they lapse. */
export const EXPIRY_WARNING_DAYS = 30;

export type ExpiryState = { state: 'none' } | { state: 'expired'; days: number } | { state: 'expiring' | 'current'; days: number };

/** Where a document stands against its expiry: expired after its date, expiring within the warning window. */
export function expiryState(expiryDate: string | null, today: string): ExpiryState {
  if (!expiryDate) return { state: 'none' };
  const days = daysBetween(today, expiryDate);
  if (days < 0) return { state: 'expired', days: -days };
  return { state: days <= EXPIRY_WARNING_DAYS ? 'expiring' : 'current', days };
}

export function expiryText(e: ExpiryState): string {
  switch (e.state) {
    case 'none': return 'No expiry';
    case 'expired': return e.days === 0 ? 'Expired today' : `Expired ${e.days} ${e.days === 1 ? 'day' : 'days'} ago`;
    case 'expiring': return e.days === 0 ? 'Expires today' : `Expires in ${e.days} ${e.days === 1 ? 'day' : 'days'}`;
    case 'current': return 'Current';
  }
}

/** A requirement's state: the latest document's expiry, or "Missing" when none has been supplied. */
export function requirementState(r: ComplianceRequirement, today: string): { label: string; style: 'success' | 'warning' | 'destructive' | 'secondary' } {
  const latest = r.documents[0];
  if (!latest) return { label: 'Missing', style: r.isRequired ? 'destructive' : 'secondary' };
  const e = expiryState(latest.expiryDate, today);
  if (e.state === 'expired') return { label: 'Expired', style: 'destructive' };
  if (e.state === 'expiring') return { label: 'Expiring soon', style: 'warning' };
  return { label: latest.verifiedAt ? 'Verified' : 'Supplied', style: latest.verifiedAt ? 'success' : 'secondary' };
}

export const CLASSIFICATION_LABELS: Record<Classification, string> = { cost: 'Cost Contracts', revenue: 'Revenue Contracts' };
export const FREQUENCY_LABELS: Record<string, string> = { weekly: 'Weekly', fortnightly: 'Fortnightly', monthly: 'Monthly' };

const STYLES: StatusStyle[] = ['default', 'secondary', 'destructive', 'warning', 'success', 'outline'];
/** The badge style of a status: the style of the status whose name matches, `default` when none does. */
export function statusStyle(name: string, statuses: ContractStatus[]): StatusStyle {
  const style = statuses.find((s) => s.name === name)?.contractStatusStyle;
  return style && STYLES.includes(style) ? style : 'default';
}

/** The classifications a viewer may switch between: both for the host, else those of its rows. */
export function classificationsFor(rows: RegisterRow[], isHost: boolean): Classification[] {
  if (isHost) return ['cost', 'revenue'];
  return (['cost', 'revenue'] as const).filter((c) => rows.some((r) => r.contractClassification === c));
}

/** Where the register starts: cost for the host, else the first row's classification, else cost. */
export function initialClassification(rows: RegisterRow[], isHost: boolean): Classification {
  if (isHost) return 'cost';
  return rows.find((r) => r.contractClassification)?.contractClassification ?? 'cost';
}

/** A group's progress: sum(approved) / sum(total) × 100, or 0 when the totals add up to 0. */
export function groupProgress(rows: RegisterRow[]): number {
  let total = 0n, approved = 0n;
  for (const r of rows) {
    total += toCents(String(r.totalScheduleOfValues)) ?? 0n;
    approved += toCents(String(r.approvedAmount)) ?? 0n;
  }
  return total === 0n ? 0 : Number((approved * 10000n) / total) / 100;
}

/** en-AU currency with no decimals; "- -" for a missing or non-numeric value. */
export function registerAmount(value: unknown, currency = 'AUD'): string {
  if (value === null || value === undefined || value === '') return '- -';
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return '- -';
  return new Intl.NumberFormat('en-AU', { style: 'currency', currency, minimumFractionDigits: 0, maximumFractionDigits: 0 }).format(n);
}

/** The sum of register amounts in cents, as decimal text. */
export function sumAmounts(values: unknown[]): string {
  let cents = 0n;
  for (const v of values) cents += toCents(v === null || v === undefined ? null : String(v)) ?? 0n;
  const negative = cents < 0n;
  const m = negative ? -cents : cents;
  return `${negative ? '-' : ''}${m / 100n}.${(m % 100n).toString().padStart(2, '0')}`;
}

/** The retention terms as the forms hold them: decimal text, '' for none. */
export interface RetentionFields {
  retentionBasis: string;
  retentionMaxValue: string;
  retentionInitialRate: string;
  retentionVariationBasis: string;
  retentionVariationMaxValue: string;
  retentionVariationInitialRate: string;
  retentionReleaseTriggerMinApproval: string;
  retentionReleaseTriggerInitialReleaseAmount: string;
}
export type RetentionValues = { [K in keyof RetentionFields]: string | number | null };

export const RETENTION_BASIS_OPTIONS = [
  { value: 'percentage', label: 'Percentage' },
  { value: 'max_value', label: 'Max Value' },
  { value: 'bank_guarantee', label: 'Bank Guarantee' },
];

/** The fields a form starts from: the given defaults, else 5% max, 10% withheld, release at 90% with 50% first. */
export function retentionStart(defaults: Partial<RetentionValues> | null | undefined): RetentionFields {
  const text = (v: string | number | null | undefined, fallback: string) => (v === null || v === undefined ? fallback : String(v));
  const d = defaults ?? {};
  return {
    retentionBasis: text(d.retentionBasis, 'percentage'),
    retentionMaxValue: text(d.retentionMaxValue, defaults ? '' : '5'),
    retentionInitialRate: text(d.retentionInitialRate, defaults ? '' : '10'),
    retentionVariationBasis: text(d.retentionVariationBasis, ''),
    retentionVariationMaxValue: text(d.retentionVariationMaxValue, ''),
    retentionVariationInitialRate: text(d.retentionVariationInitialRate, ''),
    retentionReleaseTriggerMinApproval: text(d.retentionReleaseTriggerMinApproval, '90'),
    retentionReleaseTriggerInitialReleaseAmount: text(d.retentionReleaseTriggerInitialReleaseAmount, '50'),
  };
}

const NUMBER = /^-?\d+(\.\d+)?$/;

/** The form's messages for the retention fields (empty means none). */
export function retentionErrors(f: RetentionFields): Partial<Record<keyof RetentionFields, string>> {
  const e: Partial<Record<keyof RetentionFields, string>> = {};
  const value = (v: string) => (v.trim() === '' ? null : NUMBER.test(v.trim()) ? Number(v.trim()) : NaN);
  const positive = (k: keyof RetentionFields, message: string) => {
    const n = value(f[k]);
    if (n !== null && !(n >= 0)) e[k] = message;
  };
  const percent = (k: keyof RetentionFields, message: string) => {
    const n = value(f[k]);
    if (n !== null && !(n >= 0 && n <= 100)) e[k] = message;
  };
  positive('retentionMaxValue', 'Max retention value must be positive');
  percent('retentionInitialRate', 'Initial retention rate must be between 0 and 100');
  positive('retentionVariationMaxValue', 'Variation max retention value must be positive');
  percent('retentionVariationInitialRate', 'Variation initial rate must be between 0 and 100');
  percent('retentionReleaseTriggerMinApproval', 'Min approval percentage must be between 0 and 100');
  percent('retentionReleaseTriggerInitialReleaseAmount', 'Initial release amount must be between 0 and 100');
  return e;
}

/** The fields as sent: empty text as null, a bank guarantee clearing its rate and max value. */
export function retentionBody(f: RetentionFields): Record<keyof RetentionFields, string | null> {
  const v = (s: string) => (s.trim() === '' ? null : s.trim());
  const base = f.retentionBasis === 'bank_guarantee', variation = f.retentionVariationBasis === 'bank_guarantee';
  return {
    retentionBasis: v(f.retentionBasis),
    retentionMaxValue: base ? null : v(f.retentionMaxValue),
    retentionInitialRate: base ? null : v(f.retentionInitialRate),
    retentionVariationBasis: v(f.retentionVariationBasis),
    retentionVariationMaxValue: variation ? null : v(f.retentionVariationMaxValue),
    retentionVariationInitialRate: variation ? null : v(f.retentionVariationInitialRate),
    retentionReleaseTriggerMinApproval: v(f.retentionReleaseTriggerMinApproval),
    retentionReleaseTriggerInitialReleaseAmount: v(f.retentionReleaseTriggerInitialReleaseAmount),
  };
}

export const STATUS_STYLE_LABELS: Record<StatusStyle, string> = {
  default: 'Default', secondary: 'Secondary', destructive: 'Destructive', warning: 'Warning', success: 'Success', outline: 'Outline',
};

/** A contract type prefix as typed: upper case, letters and digits, at most 8 characters. */
export const typedPrefix = (text: string) => text.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 8);
