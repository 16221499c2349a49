// Contracts: the records as the service sends them, labels, and the register's pure logic.
import { toCents } from '$lib/shared/schedule/decimal';
import type { ScheduleRow } from '$lib/shared/schedule/rows';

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
}

export interface ContractDetails {
  contract: Contract;
  scheduleItems: ScheduleRow[];
  timeline: { id: string; eventType: string; dateCreated: string; performedBy: { name: string } }[];
  permissions: { canEditContract: boolean };
  claimedItemIds: string[];
  taxRates: TaxRate[];
  approvedVariationsTotal: string | number;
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
