// The task table's columns, which of them show by default, and how cells read.
import { formatDate } from '$lib/shared/dates';
import type { TaskResult } from '../engine/types';
import type { ProgramTask } from './types';

export type ColumnKey =
  | 'row' | 'mode' | 'name' | 'duration' | 'start' | 'finish' | 'predecessors' | 'successors' | 'resources' | 'completion' | 'outline'
  | 'calendar' | 'constraint' | 'notes' | 'float' | 'blStart' | 'blFinish' | 'startVar' | 'finishVar' | 'costBudget' | 'costActual'
  | 'earnedValue' | 'costVar' | 'revenue' | 'cost';

export interface Column {
  key: ColumnKey;
  label: string;
  width: number;
  visible: boolean;
  editable: boolean;
}

export const COLUMNS: Column[] = [
  { key: 'row', label: '#', width: 44, visible: true, editable: false },
  { key: 'mode', label: 'Mode', width: 64, visible: true, editable: false },
  { key: 'name', label: 'Task Name', width: 220, visible: true, editable: true },
  { key: 'duration', label: 'Duration', width: 80, visible: true, editable: true },
  { key: 'start', label: 'Start', width: 110, visible: true, editable: true },
  { key: 'finish', label: 'Finish', width: 110, visible: true, editable: true },
  { key: 'predecessors', label: 'Predecessors', width: 110, visible: true, editable: true },
  { key: 'successors', label: 'Successors', width: 110, visible: false, editable: true },
  { key: 'resources', label: 'Resource Names', width: 120, visible: true, editable: false },
  { key: 'completion', label: '% Complete', width: 90, visible: true, editable: true },
  { key: 'outline', label: 'Outline #', width: 80, visible: false, editable: false },
  { key: 'calendar', label: 'Calendar', width: 110, visible: false, editable: false },
  { key: 'constraint', label: 'Constraint', width: 90, visible: false, editable: false },
  { key: 'notes', label: 'Notes', width: 160, visible: false, editable: false },
  { key: 'float', label: 'Float', width: 70, visible: false, editable: false },
  { key: 'blStart', label: 'BL Start', width: 110, visible: false, editable: false },
  { key: 'blFinish', label: 'BL Finish', width: 110, visible: false, editable: false },
  { key: 'startVar', label: 'Start Var.', width: 80, visible: false, editable: false },
  { key: 'finishVar', label: 'Finish Var.', width: 80, visible: false, editable: false },
  { key: 'costBudget', label: 'Cost Budget', width: 110, visible: false, editable: false },
  { key: 'costActual', label: 'Cost Actual', width: 110, visible: false, editable: false },
  { key: 'earnedValue', label: 'Earned Value', width: 110, visible: false, editable: false },
  { key: 'costVar', label: 'Cost Var.', width: 110, visible: false, editable: false },
  { key: 'revenue', label: 'Revenue', width: 72, visible: true, editable: false },
  { key: 'cost', label: 'Cost', width: 64, visible: true, editable: false },
];

const AUD = new Intl.NumberFormat('en-AU', { style: 'currency', currency: 'AUD', minimumFractionDigits: 2, maximumFractionDigits: 2 });
/** "$1,234.50", "-$20.00". */
export const money = (amount: number) => AUD.format(amount);

/** "3d", "1.5d?" : whole numbers as they are, else one decimal, then "?" when estimated. */
export function formatDuration(duration: number, estimated: boolean): string {
  const n = Number.isInteger(duration) ? String(duration) : duration.toFixed(1);
  return `${n}d${estimated ? '?' : ''}`;
}

/** A duration typed in a cell ("3", "2.5d", "4d?"); null when it is not one. */
export function parseDuration(text: string): number | null {
  const m = /^\s*(\d+(?:\.\d+)?)\s*d?\s*\??\s*$/i.exec(text);
  if (!m) return null;
  const n = Math.round(Number(m[1]) * 100) / 100;
  return n <= 100_000 ? n : null;
}

/** A schedule date as a medium date ("2 Mar 2026"); calendar dates are shown as they are, in UTC. */
export const mediumDate = (date: string | null | undefined) => (date ? formatDate(`${date}T00:00:00Z`, 'UTC') : '');

export function taskDates(t: ProgramTask, result: TaskResult | undefined): { start: string | null; finish: string | null } {
  return { start: result?.earlyStart ?? t.startDate, finish: result?.earlyFinish ?? t.finishDate };
}
