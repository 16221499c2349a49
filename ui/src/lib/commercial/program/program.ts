// The program of works as the service sends it: programs in folders, tasks with their links,
// calendars, baselines; and the small pure rules of the list page.

export type SchedulingMode = 'auto' | 'manual';
export type ConstraintType = 'asap' | 'alap' | 'snet' | 'snlt' | 'fnet' | 'fnlt' | 'mso' | 'mfo';
export type DependencyType = 'fs' | 'ss' | 'ff' | 'sf';
export type FolderLevel = 'view' | 'edit' | 'delete' | 'manage';

export interface Program {
  id: string;
  organisationId: string;
  projectId: string;
  folderId: string | null;
  name: string;
  description: string | null;
  projectStartDate: string | null;
  statusDate: string | null;
  defaultCalendarId: string | null;
  defaultSchedulingMode: SchedulingMode;
  criticalPathThreshold: number;
  settings: Record<string, unknown>;
  createdById: string | null;
  createdAt: string;
  updatedAt: string;
  taskCount: number;
  completionPercent: number;
  canEdit?: boolean;
  canDelete?: boolean;
}

export interface ProgramFolder {
  id: string;
  parentFolderId: string | null;
  name: string;
  description: string | null;
  path: string;
  level: number;
  programCount: number;
  folderCount: number;
  createdAt: string;
  updatedAt: string;
  canEdit?: boolean;
  canDelete?: boolean;
  canManage?: boolean;
}

export interface ProgramListData {
  programs: Program[];
  folders: ProgramFolder[];
  currentFolder: ProgramFolder | null;
  breadcrumbs: { id: string; name: string }[];
  canCreate: boolean;
  canManage: boolean;
}

export interface ResourceAssignment {
  name: string;
  units?: number;
}

export interface ProgramTask {
  id: string;
  programId: string;
  parentId: string | null;
  name: string;
  /** Working days, up to two decimals; 0 is a milestone. */
  duration: number;
  isEstimated: boolean;
  startDate: string | null;
  finishDate: string | null;
  completionPercent: number;
  schedulingMode: SchedulingMode;
  constraintType: ConstraintType;
  constraintDate: string | null;
  deadline: string | null;
  calendarId: string | null;
  priority: number;
  resources: ResourceAssignment[];
  notes: string | null;
  /** A decimal sort key, as text. */
  sortOrder: string;
  outlineLevel: number;
  barStyle: Record<string, unknown> | null;
  locationId: string | null;
  /** Money as decimal text ("1250.50"). */
  costBudget: string;
  costActual: string;
  createdAt: string;
  updatedAt: string;
}

export interface ProgramDependency {
  id: string;
  programId: string;
  fromTaskId: string;
  toTaskId: string;
  type: DependencyType;
  lagDays: number;
  createdAt: string;
}

export interface WorkingPeriod {
  from: string;
  to: string;
}
export interface DayPattern {
  hoursPerDay: number;
  startHour: string;
  endHour: string;
  workingPeriods?: WorkingPeriod[];
}
export interface WorkingPattern extends DayPattern {
  /** 0 = Sunday … 6 = Saturday. */
  workingDays: number[];
  dayOverrides?: Record<string, DayPattern>;
}

export interface ProjectCalendar {
  id: string;
  organisationId: string;
  projectId: string;
  name: string;
  isDefault: boolean;
  workingPattern: WorkingPattern;
  createdAt: string;
  updatedAt: string;
}

export interface CalendarException {
  id: string;
  calendarId: string;
  startDate: string;
  endDate: string;
  description: string | null;
  isNonWorking: boolean;
}

export interface Baseline {
  id: string;
  programId: string;
  name: string;
  createdById: string | null;
  createdAt: string;
  taskCount: number;
}

export interface BaselineTask {
  id: string;
  baselineId: string;
  taskId: string;
  startDate: string | null;
  finishDate: string | null;
  duration: number;
  costBudget: string;
}

/** The save batch: only the lists with entries are sent. */
export interface SaveBatch {
  createdTasks?: (Partial<ProgramTask> & { clientId: string })[];
  updatedTasks?: (Partial<ProgramTask> & { id: string })[];
  deletedTaskIds?: string[];
  createdDependencies?: { fromTaskId: string; toTaskId: string; type: DependencyType; lagDays: number }[];
  deletedDependencyIds?: string[];
  expectedUpdatedAt: string;
  isDraft?: boolean;
}

export interface ProgramPageData {
  program: Program;
  tasks: ProgramTask[];
  dependencies: ProgramDependency[];
  calendars: ProjectCalendar[];
  calendarExceptions: CalendarException[];
  baselines: Baseline[];
  baselineTasks: BaselineTask[];
  taskSovSummary: { taskId: string; revenueCount: number; costCount: number }[];
  projectOrganisations: { id: string; name: string }[];
  canCreate: boolean;
  canManage: boolean;
  canManageCashflow: boolean;
  hasDraftRecovery: boolean;
  /** The user's auto-saved batch when `hasDraftRecovery`. */
  draft: SaveBatch | null;
}

export interface ImportResult {
  taskCount: number;
  dependencyCount: number;
  calendarCount: number;
  warningCount: number;
  warnings: string[];
  projectName: string;
  message: string;
}

export const FOLDER_LEVELS: { value: FolderLevel; label: string }[] = [
  { value: 'view', label: 'View' },
  { value: 'edit', label: 'Edit' },
  { value: 'delete', label: 'Delete' },
  { value: 'manage', label: 'Manage' },
];

/** The name a copy gets unless the user names it. */
export function copyName(name: string): string {
  return `Copy of ${name}`;
}

/** "12 tasks", "1 task". */
export function taskCountLabel(n: number): string {
  return `${n} ${n === 1 ? 'task' : 'tasks'}`;
}

/** The import of a file: what the dialog refuses before sending. */
export const MAX_IMPORT_BYTES = 50 * 1024 * 1024;
export function importFileProblem(file: { name: string; size: number }): string | null {
  if (!file.name.toLowerCase().endsWith('.xml')) return 'Please select an XML file (.xml)';
  if (file.size > MAX_IMPORT_BYTES) return 'File too large. Maximum size is 50MB.';
  return null;
}

/** The folders a folder may move into: none inside itself (paths hold the chain of folder ids). */
export function moveTargets(folders: ProgramFolder[], moving: { folderIds: string[] }): ProgramFolder[] {
  const moved = folders.filter((f) => moving.folderIds.includes(f.id));
  return folders.filter((f) => !moved.some((m) => f.path.startsWith(m.path)));
}

/** The calendars an organisation starts from. */
export const CALENDAR_PRESETS: { name: string; description: string; pattern: WorkingPattern }[] = [
  {
    name: 'Standard',
    description: 'Mon–Fri, 8 hours/day (07:00–15:00). Standard office/site calendar for most trades.',
    pattern: { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 8, startHour: '07:00', endHour: '15:00' },
  },
  {
    name: '6-Day Week',
    description: 'Mon–Sat, 8 hours/day. Common for construction sites with Saturday work.',
    pattern: { workingDays: [1, 2, 3, 4, 5, 6], hoursPerDay: 8, startHour: '07:00', endHour: '15:00' },
  },
  {
    name: '7-Day Week',
    description: 'All days, 8 hours/day. For critical path activities or continuous operations.',
    pattern: { workingDays: [0, 1, 2, 3, 4, 5, 6], hoursPerDay: 8, startHour: '07:00', endHour: '15:00' },
  },
  {
    name: 'Night Shift',
    description: 'Mon–Fri, 10 hours/day (18:00–04:00). For noise-restricted areas or hot climate regions.',
    pattern: { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 10, startHour: '18:00', endHour: '04:00' },
  },
];

export const WEEKDAY_LABELS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/** Hours between two "HH:MM" times (a period over midnight wraps); at least 0. */
export function periodHours(from: string, to: string): number {
  const m = (t: string) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
  if (!/^\d\d:\d\d$/.test(from) || !/^\d\d:\d\d$/.test(to)) return 0;
  let d = m(to) - m(from);
  if (d < 0) d += 24 * 60;
  return Math.max(0, d / 60);
}

/** The default periods set the day's hours and its start and end. */
export function withPeriods(pattern: WorkingPattern, periods: WorkingPeriod[]): WorkingPattern {
  return {
    ...pattern,
    workingPeriods: periods,
    hoursPerDay: periods.reduce((s, p) => s + periodHours(p.from, p.to), 0),
    startHour: periods[0]?.from ?? '08:00',
    endHour: periods.at(-1)?.to ?? '17:00',
  };
}

/** A working day switched on or off; a day no longer worked drops its override. */
export function toggleWorkingDay(pattern: WorkingPattern, day: number, on: boolean): WorkingPattern {
  const days = on ? [...new Set([...pattern.workingDays, day])].sort() : pattern.workingDays.filter((d) => d !== day);
  const overrides = { ...(pattern.dayOverrides ?? {}) };
  if (!on) delete overrides[String(day)];
  return { ...pattern, workingDays: days, dayOverrides: overrides };
}
