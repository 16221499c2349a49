// The records the scheduling engine reads and the result it gives. Dates are calendar dates
// ("YYYY-MM-DD") handled as UTC midnight.

export type SchedulingMode = 'auto' | 'manual';
export type ConstraintType = 'asap' | 'alap' | 'snet' | 'snlt' | 'fnet' | 'fnlt' | 'mso' | 'mfo';
export type LinkType = 'fs' | 'ss' | 'ff' | 'sf';

export interface EngineTask {
  id: string;
  parentId: string | null;
  /** Working days; 0 makes a milestone. */
  duration: number;
  startDate: string | null;
  finishDate: string | null;
  schedulingMode: SchedulingMode;
  constraintType: ConstraintType;
  constraintDate: string | null;
  calendarId: string | null;
}

export interface EngineDependency {
  id: string;
  fromTaskId: string;
  toTaskId: string;
  type: LinkType;
  lagDays: number;
}

export interface DayOverride {
  hoursPerDay?: number;
  startHour?: string;
  endHour?: string;
  workingPeriods?: { from: string; to: string }[];
}

export interface WorkingPattern {
  /** Weekday numbers, 0 = Sunday … 6 = Saturday. */
  workingDays: number[];
  hoursPerDay: number;
  startHour?: string;
  endHour?: string;
  workingPeriods?: { from: string; to: string }[];
  dayOverrides?: Record<string, DayOverride>;
}

export interface EngineCalendar {
  id: string;
  workingPattern: WorkingPattern | null;
}

export interface EngineCalendarException {
  calendarId: string;
  startDate: string;
  /** Inclusive. */
  endDate: string;
  isNonWorking: boolean;
}

export interface ScheduleInput {
  tasks: EngineTask[];
  dependencies: EngineDependency[];
  calendars: EngineCalendar[];
  exceptions: EngineCalendarException[];
  projectStartDate: string | null;
  defaultCalendarId: string | null;
  criticalPathThreshold: number;
  /** The date used when the program has no project start date (today when left out). */
  today?: string;
}

export interface TaskResult {
  earlyStart: string | null;
  earlyFinish: string | null;
  lateStart: string | null;
  lateFinish: string | null;
  /** Signed working days. */
  totalFloat: number;
  isCritical: boolean;
  constraintConflict: string | null;
  /** Share of the finish day that the task uses. */
  finishDayFraction: number;
}

export type WarningType = 'constraint_conflict' | 'missing_predecessor' | 'negative_float';

export interface ScheduleWarning {
  taskId: string | null;
  type: WarningType;
  message: string;
}

export interface ScheduleOutput {
  results: Record<string, TaskResult>;
  warnings: ScheduleWarning[];
  /** Automatic tasks whose computed dates differ from their stored start and finish. */
  updates: { id: string; startDate: string; finishDate: string }[];
}

export const DEFAULT_PATTERN: WorkingPattern = { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 8, startHour: '07:00', endHour: '15:00' };
