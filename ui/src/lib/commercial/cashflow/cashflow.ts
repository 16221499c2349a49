// The cashflow's rows and sums: items of contracts' schedules and budget forecasts, spread by the
// service over their tasks' months, grouped into revenue and cost and by budget code, with the
// monthly difference and its running balance, and the rows of the exports. Amounts are handled as
// integer cents (the service sends decimal text).

export interface CashflowMonth {
  month: string;
  actual: string;
  pending: string;
  projected: string;
}

export type OutOfSync = 'overdue_unclaimed' | 'partial_claimed' | 'claimed_ahead' | 'claimed_behind';

export interface CashflowItem {
  id: string;
  contractClassification: string;
  budgetCode: string | null;
  description: string;
  taskId: string | null;
  taskName: string | null;
  contractTitle: string | null;
  source: string;
  isScheduled: boolean;
  isOverdue: boolean;
  totalValue: string;
  months: CashflowMonth[];
  outOfSyncConditions: OutOfSync[];
  projectId?: string;
  projectName?: string;
}

export interface CashflowData {
  items: CashflowItem[];
  allMonths: string[];
  budgetCodeDescriptions: Record<string, string>;
  projects?: { id: string; name: string }[];
  claimsRecorded: boolean;
  claimsNote: string;
}

export const CONDITION_LABELS: Record<OutOfSync, string> = {
  overdue_unclaimed: 'Overdue — no approved claim',
  partial_claimed: 'Partially claimed',
  claimed_ahead: 'Claimed ahead of schedule',
  claimed_behind: 'Claimed behind schedule',
};

/** Decimal text ("-12.5", "1250.00") as integer cents; 0 when it is not such text. */
export function cents(text: string | null | undefined): number {
  const m = /^(-)?(\d+)(?:\.(\d{1,2}))?$/.exec((text ?? '').trim());
  if (!m) return 0;
  const value = Number(m[2]) * 100 + Number((m[3] ?? '').padEnd(2, '0'));
  return m[1] ? -value : value;
}

/** Cents as decimal text with two decimals ("-0.05"). */
export function decimal(c: number): string {
  const sign = c < 0 ? '-' : '';
  const a = Math.abs(c);
  return `${sign}${Math.floor(a / 100)}.${String(a % 100).padStart(2, '0')}`;
}

/** "YYYY-MM-01" of a date in the user's zone. */
export function monthKey(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-01`;
}

/** The columns: the service's months (sorted, once each), else the twelve months from the current one. */
export function monthColumns(allMonths: string[], now = new Date()): string[] {
  const keys = [...new Set(allMonths)].sort();
  if (keys.length) return keys;
  return Array.from({ length: 12 }, (_, i) => monthKey(new Date(now.getFullYear(), now.getMonth() + i, 1)));
}

/** Adds `count` months before the first (negative) or after the last column. */
export function extendMonths(months: string[], count: number): string[] {
  if (!months.length) return months;
  const shift = (key: string, n: number) => {
    const [y, m] = key.split('-').map(Number);
    return monthKey(new Date(y, m - 1 + n, 1));
  };
  if (count < 0) return [...Array.from({ length: -count }, (_, i) => shift(months[0], count + i)), ...months];
  return [...months, ...Array.from({ length: count }, (_, i) => shift(months[months.length - 1], i + 1))];
}

/** "Jan 27": the short month name and the two-digit year. */
export function monthLabel(key: string): string {
  const [y, m] = key.split('-').map(Number);
  return `${new Date(y, m - 1, 1).toLocaleString('en-AU', { month: 'short' })} ${String(y % 100).padStart(2, '0')}`;
}

export interface MonthAmounts {
  actual: number;
  pending: number;
  projected: number;
}

/** An item's amounts in a month (all 0 when the month is not listed). */
export function amountsIn(item: CashflowItem, month: string): MonthAmounts {
  const m = item.months.find((x) => x.month === month);
  return m ? { actual: cents(m.actual), pending: cents(m.pending), projected: cents(m.projected) } : { actual: 0, pending: 0, projected: 0 };
}

export function monthTotal(item: CashflowItem, month: string): number {
  const a = amountsIn(item, month);
  return a.actual + a.pending + a.projected;
}

export const isRevenue = (item: CashflowItem) => item.contractClassification === 'revenue';

export interface BudgetGroup {
  code: string;
  label: string;
  items: CashflowItem[];
  total: number;
}
export interface ClassGroup {
  name: 'Revenue' | 'Cost';
  groups: BudgetGroup[];
  total: number;
}

export const NO_BUDGET_CODE = '(No Budget Code)';

/** Revenue then cost, each by budget code (alphabetical, "(No Budget Code)" for none). */
export function groupItems(items: CashflowItem[], descriptions: Record<string, string> = {}): ClassGroup[] {
  return (['Revenue', 'Cost'] as const).map((name) => {
    const own = items.filter((i) => isRevenue(i) === (name === 'Revenue'));
    const byCode = new Map<string, CashflowItem[]>();
    for (const i of own) {
      const code = i.budgetCode || NO_BUDGET_CODE;
      byCode.set(code, [...(byCode.get(code) ?? []), i]);
    }
    const groups = [...byCode.entries()]
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([code, list]) => ({
        code,
        label: descriptions[code] ? `${code} — ${descriptions[code]}` : code,
        items: list,
        total: list.reduce((s, i) => s + cents(i.totalValue), 0),
      }));
    return { name, groups, total: groups.reduce((s, g) => s + g.total, 0) };
  });
}

/** Per month: Σ revenue (actual + pending + projected) − Σ cost; and the running balance. */
export function differences(items: CashflowItem[], months: string[]): { monthly: number[]; running: number[]; total: number } {
  const monthly = months.map((m) => items.reduce((s, i) => s + (isRevenue(i) ? 1 : -1) * monthTotal(i, m), 0));
  let sum = 0;
  const running = monthly.map((d) => (sum += d));
  const total = items.reduce((s, i) => s + (isRevenue(i) ? 1 : -1) * cents(i.totalValue), 0);
  return { monthly, running, total };
}

/** Every row of the exports: the header, one row per item (month sums, empty for 0) and the difference row. */
export function exportRows(items: CashflowItem[], months: string[], withProject = false): { header: string[]; rows: string[][] } {
  const lead = withProject ? ['Project'] : [];
  const header = [...lead, 'Classification', 'Budget Code', 'Description', 'Task', ...months.map(monthLabel)];
  const rows = items.map((i) => [
    ...(withProject ? [i.projectName ?? ''] : []),
    isRevenue(i) ? 'Revenue' : 'Cost',
    i.budgetCode ?? '',
    i.description,
    i.taskName ?? '',
    ...months.map((m) => {
      const t = monthTotal(i, m);
      return t === 0 ? '' : decimal(t);
    }),
  ]);
  const diff = differences(items, months);
  rows.push([...(withProject ? [''] : []), 'Difference', '', 'Revenue – Cost', '', ...diff.monthly.map((d) => (d === 0 ? '' : decimal(d)))]);
  return { header, rows };
}

/** The CSV text: every field in double quotes (inner quotes doubled). */
export function cashflowCsv(items: CashflowItem[], months: string[], withProject = false): string {
  const { header, rows } = exportRows(items, months, withProject);
  return [header, ...rows].map((r) => r.map((f) => `"${f.replaceAll('"', '""')}"`).join(',')).join('\n');
}

/** The items that are out of sync with their claims. */
export const outOfSync = (items: CashflowItem[]) => items.filter((i) => i.outOfSyncConditions.length > 0);
