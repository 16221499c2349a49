// Earned value over the program's leaf tasks against the active baseline, as of the status date.
// Amounts are worked in cents so that the sums are exact.
import { dayIndex } from '../engine/calendar';
import type { BaselineTask, ProgramTask } from './types';

export interface EarnedValue {
  bac: number;
  ev: number;
  ac: number;
  pv: number;
  spi: number | null;
  cpi: number | null;
  sv: number;
  cv: number;
  eac: number | null;
  etc: number | null;
  vac: number | null;
  withBudget: number;
  total: number;
}

/** Money text or number to cents (0 when absent or unreadable). */
export function cents(value: string | number | null | undefined): number {
  if (value === null || value === undefined || value === '') return 0;
  const n = Number(value);
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
}

/** Share of a baseline task's span elapsed at the status date: 0 before its start, 1 at or after its finish. */
export function elapsedShare(start: string | null, finish: string | null, statusDate: string | null): number {
  if (!statusDate || !start || !finish) return 0;
  const s = dayIndex(start);
  const f = dayIndex(finish);
  const at = dayIndex(statusDate);
  if (at < s) return 0;
  if (at >= f) return 1;
  return (at - s) / (f - s);
}

export function earnedValue(leaves: ProgramTask[], baselineTasks: BaselineTask[], statusDate: string | null): EarnedValue {
  const baseline = new Map(baselineTasks.map((b) => [b.taskId, b]));
  let bac = 0;
  let ev = 0;
  let ac = 0;
  let pv = 0;
  let withBudget = 0;
  for (const t of leaves) {
    const budget = cents(t.costBudget);
    bac += budget;
    ev += (budget * Math.min(100, Math.max(0, t.completionPercent))) / 100;
    ac += cents(t.costActual);
    if (budget > 0) withBudget++;
    const b = baseline.get(t.id);
    if (b) pv += cents(b.costBudget) * elapsedShare(b.startDate, b.finishDate, statusDate);
  }
  const spi = pv !== 0 ? ev / pv : null;
  const cpi = ac !== 0 ? ev / ac : null;
  const eac = cpi !== null && cpi > 0 ? bac / cpi : null;
  const toMoney = (c: number) => Math.round(c) / 100;
  return {
    bac: toMoney(bac), ev: toMoney(ev), ac: toMoney(ac), pv: toMoney(pv), spi, cpi, sv: toMoney(ev - pv), cv: toMoney(ev - ac),
    eac: eac === null ? null : toMoney(eac), etc: eac === null ? null : toMoney(eac - ac), vac: eac === null ? null : toMoney(bac - eac),
    withBudget, total: leaves.length,
  };
}

export const spiText = (spi: number | null) => (spi === null ? 'Insufficient data' : spi >= 1 ? 'Ahead of schedule' : 'Behind schedule');
export const cpiText = (cpi: number | null) => (cpi === null ? 'Insufficient data' : cpi >= 1 ? 'Under budget' : 'Over budget');
export const ratioText = (r: number | null) => (r === null ? '—' : r.toFixed(2));

/** Calendar-day difference from the baseline: "0d", "+3d", "-2d". */
export function variance(current: string | null, baseline: string | null): string {
  if (!current || !baseline) return '';
  const d = dayIndex(current) - dayIndex(baseline);
  return d > 0 ? `+${d}d` : `${d}d`;
}
