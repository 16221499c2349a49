// The program screen's records as the service sends them.
import type { EngineCalendar, EngineCalendarException, EngineDependency, EngineTask } from '../engine/types';

export interface ResourceAssignment {
  name: string;
  units?: number;
}

export interface ProgramTask extends EngineTask {
  name: string;
  isEstimated: boolean;
  completionPercent: number;
  deadline: string | null;
  priority: number;
  resources: ResourceAssignment[];
  notes: string | null;
  /** Decimal sort key among siblings, as text. */
  sortOrder: string;
  outlineLevel: number;
  barStyle: unknown;
  locationId: string | null;
  costBudget: string | number | null;
  costActual: string | number | null;
}

export type ProgramDependency = EngineDependency;

export interface ProgramCalendar extends EngineCalendar {
  name: string;
  isDefault?: boolean;
}

export interface ProgramRecord {
  id: string;
  name: string;
  projectStartDate: string | null;
  statusDate: string | null;
  defaultCalendarId: string | null;
  defaultSchedulingMode: 'auto' | 'manual';
  criticalPathThreshold: number;
  updatedAt: string;
  settings?: Record<string, unknown>;
}

export interface Baseline {
  id: string;
  name: string;
  taskCount?: number;
}

export interface BaselineTask {
  baselineId: string;
  taskId: string;
  startDate: string | null;
  finishDate: string | null;
  duration: number;
  costBudget: string | number | null;
}

/** The save batch: the changes since the program was loaded or last saved. */
export interface SaveBatch {
  createdTasks?: (Omit<ProgramTask, 'id'> & { clientId: string })[];
  updatedTasks?: ProgramTask[];
  deletedTaskIds?: string[];
  createdDependencies?: { fromTaskId: string; toTaskId: string; type: ProgramDependency['type']; lagDays: number }[];
  deletedDependencyIds?: string[];
  expectedUpdatedAt: string;
  isDraft: boolean;
}

export interface ProgramPageData {
  program: ProgramRecord;
  tasks: ProgramTask[];
  dependencies: ProgramDependency[];
  calendars: ProgramCalendar[];
  calendarExceptions: (EngineCalendarException & { id?: string; description?: string | null })[];
  baselines: Baseline[];
  baselineTasks: BaselineTask[];
  taskSovSummary: { taskId: string; revenueCount: number; costCount: number }[];
  canCreate: boolean;
  canManage: boolean;
  canManageCashflow: boolean;
  hasDraftRecovery: boolean;
  draft?: Partial<SaveBatch> | null;
}
