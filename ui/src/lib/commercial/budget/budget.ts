// The project budget's records, labels and pure logic: exact money in integer cents, the three
// derived columns, the cost-code levels rows are grouped by, the transfer checks and the texts of
// the bulk upload.
import { formatMoney } from '$lib/shared/money';
import { centsText, lineTotalCents, toCents } from '$lib/shared/schedule/decimal';

export interface LineItem {
  id: string;
  description: string;
  quantity: string;
  unit: string | null;
  rate: string;
  total: string;
  contractId?: string | null;
}

export interface ModificationEntry {
  amount: string;
  date: string;
  fromBudgetCode: string;
  toBudgetCode: string;
  note: string | null;
  reference?: string | null;
}

export interface BreakdownEntry {
  id: string;
  contractId: string;
  contractTitle: string;
  description: string;
  date: string | null;
  status: string;
  amount: string;
}

export interface BudgetRow {
  id: string;
  persistedId?: string;
  budgetCode: string;
  description: string;
  contractCurrency: string;
  notes: string | null;
  originalBudgetAmount: string;
  budgetModifications: string;
  approvedHcvs: string;
  committedCosts: string;
  actualCostsToDate: string;
  pendingVariations: string;
  directCostsTotal: string;
  forecastToComplete: string;
  forecastAuto: boolean;
  contractIds: string[];
  originalLineItems: LineItem[];
  forecastItems: LineItem[];
  modificationHistory: ModificationEntry[];
  committedCostBreakdown: BreakdownEntry[];
  actualCostBreakdown: BreakdownEntry[];
  pendingVariationBreakdown: BreakdownEntry[];
  approvedHcvBreakdown: BreakdownEntry[];
  directCostBreakdown: unknown[];
}

export interface CodeEntry {
  id: string;
  code: string;
  name: string;
}

export interface Snapshot {
  id: string;
  label: string;
  description: string | null;
  dateCreated: string;
  entryCount: number;
  createdBy: string;
}

export interface BudgetData {
  budgetRows: BudgetRow[];
  costCodes: CodeEntry[];
  costTypes: CodeEntry[];
  costCodeNames: { code: string; name: string }[];
  budgetLocked: boolean;
  snapshots: Snapshot[];
  currentSnapshot: { id: string; label: string; description: string | null; dateCreated: string } | null;
  organisationId: string;
  projectId: string;
  canManage: boolean;
}

/** The stored money columns, as the service sends them. */
export const STORED_COLUMNS = [
  'originalBudgetAmount',
  'budgetModifications',
  'approvedHcvs',
  'committedCosts',
  'actualCostsToDate',
  'pendingVariations',
  'directCostsTotal',
  'forecastToComplete',
] as const;
export type StoredColumn = (typeof STORED_COLUMNS)[number];
export type MoneyColumn = StoredColumn | 'revisedBudget' | 'forecastFinalCost' | 'gainLoss';

/** A money value in cents; a missing or non-numeric value counts as nothing. */
export function cents(value: string | number | null | undefined): bigint {
  if (value === null || value === undefined) return 0n;
  return toCents(value) ?? 0n;
}

// Each row's values, worked out once per row object: groups and footers add them up on every repaint.
const known = new WeakMap<BudgetRow, Map<MoneyColumn, bigint>>();

/** The value of a money column of a row in cents; the derived columns are worked out from the stored ones. */
export function columnCents(row: BudgetRow, column: MoneyColumn): bigint {
  let values = known.get(row);
  if (!values) known.set(row, (values = new Map()));
  let value = values.get(column);
  if (value === undefined) values.set(column, (value = computeCents(row, column)));
  return value;
}

function computeCents(row: BudgetRow, column: MoneyColumn): bigint {
  switch (column) {
    case 'revisedBudget':
      return cents(row.originalBudgetAmount) + cents(row.budgetModifications) + cents(row.approvedHcvs);
    case 'forecastFinalCost':
      return cents(row.committedCosts) + cents(row.forecastToComplete) + cents(row.directCostsTotal);
    case 'gainLoss':
      return columnCents(row, 'revisedBudget') - columnCents(row, 'forecastFinalCost');
    default:
      return cents(row[column]);
  }
}

/** The sum of a column over rows (a group's or the footer's), derived columns as the sum of each row's. */
export function sumColumn(rows: readonly BudgetRow[], column: MoneyColumn): bigint {
  let total = 0n;
  for (const r of rows) total += columnCents(r, column);
  return total;
}

/** Money rounded to whole units in en-AU currency; the stored value is never changed. */
export function wholeMoney(value: bigint, currency = 'AUD'): string {
  return formatMoney(centsText(value), currency, { decimals: false }) || '$0';
}

/**
 * The cost-code levels of a budget code: the cost type (from the last "-") dropped, the other "-" read
 * as ".", and the running prefixes of the parts. 04.10.20-MAT gives 04, 04.10, 04.10.20.
 */
export function levelKeys(budgetCode: string): string[] {
  const dash = budgetCode.lastIndexOf('-');
  const costCode = (dash >= 0 ? budgetCode.slice(0, dash) : budgetCode).replaceAll('-', '.');
  if (!costCode) return [];
  const parts = costCode.split('.').filter((p) => p !== '');
  return parts.map((_, i) => parts.slice(0, i + 1).join('.'));
}

/** A group's title: its key and, when known, the cost code's name. */
export function groupTitle(key: string, names: ReadonlyMap<string, string>): string {
  const name = names.get(key);
  return name ? `${key} ${name}` : key;
}

/** Budget codes in numeric, case-insensitive order. */
export function compareBudgetCodes(a: string, b: string): number {
  return a.localeCompare(b, undefined, { numeric: true, sensitivity: 'base' });
}

/** A text that sorts like compareBudgetCodes by plain comparison: runs of digits padded, lower case. */
export function budgetCodeSortKey(code: string): string {
  return code.toLowerCase().replace(/\d+/g, (digits) => digits.replace(/^0+(?=\d)/, '').padStart(12, '0'));
}

/** Splits a budget code at its last "-" into cost code and cost type. */
export function splitBudgetCode(code: string): { costCode: string; costType: string } | null {
  const dash = code.lastIndexOf('-');
  if (dash <= 0 || dash === code.length - 1) return null;
  return { costCode: code.slice(0, dash), costType: code.slice(dash + 1) };
}

export type TransferCheck = { ok: true; amount: string } | { ok: false; message: string };

/** The transfer's checks, in order, before anything is sent. */
export function checkTransfer(sourceId: string, destinationId: string, amount: string): TransferCheck {
  if (!sourceId || !destinationId) return { ok: false, message: 'Please select both source and destination budget codes.' };
  if (sourceId === destinationId) return { ok: false, message: 'Source and destination budget codes must be different.' };
  const value = toCents(amount.trim());
  if (value === null || value <= 0n) return { ok: false, message: 'Transfer amount must be greater than zero.' };
  return { ok: true, amount: centsText(value) };
}

/** The sum of line items' quantity × rate, in cents. */
export function itemsTotal(items: readonly Pick<LineItem, 'quantity' | 'rate'>[]): bigint {
  let total = 0n;
  for (const i of items) total += lineTotalCents(i.quantity, i.rate) ?? 0n;
  return total;
}

/**
 * The lines after one is dragged from `from` and dropped on the line at `over`: above it when dropped on
 * its top half, below it on its bottom half. Dropped on itself, the lines stay as they were.
 */
export function dropLine<T>(lines: readonly T[], from: number, over: number, below: boolean): T[] {
  const next = [...lines];
  if (from === over || from < 0 || over < 0 || from >= lines.length || over >= lines.length) return next;
  const [moved] = next.splice(from, 1);
  // The target's place once the dragged line has left the list.
  const target = over > from ? over - 1 : over;
  next.splice(below ? target + 1 : target, 0, moved);
  return next;
}

/** Why a row cannot be deleted, or null when it can. */
export function deleteRefusal(row: BudgetRow): string | null {
  if (!row.persistedId) return 'This budget item has not been saved yet.';
  if (cents(row.committedCosts) > 0n || cents(row.actualCostsToDate) > 0n || cents(row.forecastToComplete) > 0n)
    return 'Cannot delete while costs or forecasts exist for this budget code.';
  return null;
}

// ---- the bulk upload

export const TEMPLATE_HEADER = ['Budget Code', 'Description', 'Quantity', 'Unit', 'Rate'] as const;

/** "Imported {inserted} new and updated {updated} budget items" ("item" when the sum is 1). */
export function importSummary(inserted: number, updated: number): string {
  return `Imported ${inserted} new and updated ${updated} budget ${inserted + updated === 1 ? 'item' : 'items'}`;
}

/** The warning of rows skipped: their number and the first three errors. */
export function skippedWarning(errors: readonly string[]): string {
  return `${errors.length} row(s) skipped: ${errors.slice(0, 3).join('; ')}`;
}

/** A cell as a decimal: "$", thousands separators and spaces dropped; null when it is not a number. */
function cellAmount(text: string): string | null {
  const cleaned = text.replace(/[$,\s]/g, '');
  return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(cleaned) ? cleaned : null;
}

/**
 * The sheet's rows (the header first) checked as the service checks them: the five columns present,
 * every code joining a switched-on cost code and cost type, no code twice, numbers in the amount
 * columns. Each fault names its row in the sheet (the header is row 1).
 */
export function checkTemplate(table: string[][], known: { costCodes: readonly string[]; costTypes: readonly string[] }): string[] {
  const errors: string[] = [];
  if (!table.length) return ['The file is empty: the first row must be the header Budget Code,Description,Quantity,Unit,Rate.'];
  const header = table[0].map((h) => h.trim().toLowerCase());
  const at = TEMPLATE_HEADER.map((name) => header.indexOf(name.toLowerCase()));
  TEMPLATE_HEADER.forEach((name, k) => {
    if (at[k] < 0) errors.push(`Missing column: ${name}`);
  });
  if (errors.length) return errors;
  const codes = new Set(known.costCodes);
  const types = new Set(known.costTypes);
  const seen = new Map<string, number>();
  let rows = 0;
  for (let r = 1; r < table.length; r++) {
    const cells = table[r] ?? [];
    if (cells.every((c) => !c?.trim())) continue;
    rows++;
    const cell = (k: number) => (cells[at[k]] ?? '').trim();
    const n = r + 1;
    const code = cell(0);
    if (!code) errors.push(`Row ${n}: Budget Code is required.`);
    else {
      const parts = splitBudgetCode(code);
      if (!parts || !codes.has(parts.costCode) || !types.has(parts.costType)) errors.push(`Row ${n}: unknown budget code "${code}".`);
      const first = seen.get(code);
      if (first !== undefined) errors.push(`Row ${n}: budget code "${code}" repeats row ${first}.`);
      else seen.set(code, n);
    }
    for (const k of [2, 4]) {
      const text = cell(k);
      if (!text) errors.push(`Row ${n}: ${TEMPLATE_HEADER[k]} is required.`);
      else if (cellAmount(text) === null) errors.push(`Row ${n}: ${TEMPLATE_HEADER[k]} must be a number, not "${text}".`);
    }
  }
  if (!rows && !errors.length) errors.push('The file has no rows below its header.');
  return errors;
}

/** Rows of text as CSV: cells with commas, quotes or line breaks quoted. */
export function toCsv(table: string[][]): string {
  const cell = (c: string) => (/[",\r\n]/.test(c) ? `"${c.replaceAll('"', '""')}"` : c);
  return table.map((row) => row.map((c) => cell(c ?? '')).join(',')).join('\n') + '\n';
}

// ---- history

export const EVENT_LABELS: Record<string, string> = {
  'budget.transfer.debit': 'Budget transfer (debit)',
  'budget.transfer.credit': 'Budget transfer (credit)',
  'budget.forecast.updated': 'Forecast updated',
  'budget.original.updated': 'Original budget updated',
  'budget.note.created': 'Note added',
  'budget.snapshot.created': 'Snapshot created',
};

export function eventLabel(type: string): string {
  return EVENT_LABELS[type] ?? type;
}
