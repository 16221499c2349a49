// The program as the screen edits it: tasks and dependencies held in memory, the visible rows of the
// task tree, every edit recorded as a change in a named undo step, and the save batch worked out from
// what differs from the program as last loaded or saved (so a task created and deleted before saving
// leaves no trace). Pure logic: the screen renders it and re-schedules after each edit.
import { newId } from '$lib/shared/id';
import { dayDate, dayIndex } from '../engine/calendar';
import { linkRefusal, planLinkEdit } from '../engine/links';
import type { ProgramDependency, ProgramTask, SaveBatch } from './types';

export type Change =
  | { kind: 'task_field'; taskId: string; field: keyof ProgramTask; oldValue: unknown; newValue: unknown }
  | { kind: 'task_create'; task: ProgramTask }
  | { kind: 'task_delete'; task: ProgramTask; dependencies: ProgramDependency[] }
  | { kind: 'dependency_create'; dependency: ProgramDependency }
  | { kind: 'dependency_delete'; dependency: ProgramDependency };

export interface Step {
  name: string;
  changes: Change[];
}

/** Fields whose change re-schedules the program. */
export const SCHEDULING_FIELDS = new Set<keyof ProgramTask>(['duration', 'startDate', 'finishDate', 'schedulingMode', 'constraintType', 'constraintDate', 'calendarId', 'parentId']);

const FIELD_LABELS: Partial<Record<keyof ProgramTask, string>> = {
  name: 'name',
  duration: 'duration',
  startDate: 'start',
  finishDate: 'finish',
  completionPercent: '% complete',
  schedulingMode: 'mode',
  constraintType: 'constraint',
  notes: 'notes',
};

const sortKey = (t: ProgramTask) => Number(t.sortOrder) || 0;

/** A sort key as plain decimal text ("2", "1.5"), never in exponent form, which the service refuses. */
export function sortKeyText(n: number): string {
  const text = String(n);
  return /e/i.test(text) ? n.toFixed(15).replace(/\.?0+$/, '') : text;
}
const snapshot = (t: ProgramTask) => JSON.stringify(t);

export interface NewTaskDefaults {
  projectStartDate: string | null;
  defaultSchedulingMode: 'auto' | 'manual';
}

export class ProgramDocument {
  tasks = new Map<string, ProgramTask>();
  dependencies = new Map<string, ProgramDependency>();
  collapsed = new Set<string>();
  undoStack: Step[] = [];
  redoStack: Step[] = [];
  /** Bumped on every change, so the screen knows to redraw. */
  version = 0;

  private savedTasks = new Map<string, string>();
  private savedDependencies = new Set<string>();
  /** Tasks possibly differing from the saved program (a hint, checked against the saved copies). */
  private touched = new Set<string>();
  private order: ProgramTask[] | null = null;

  constructor(tasks: ProgramTask[], dependencies: ProgramDependency[]) {
    this.reset(tasks, dependencies);
  }

  /** Replaces everything with the program as the service holds it; clears the changes and the history. */
  reset(tasks: ProgramTask[], dependencies: ProgramDependency[]): void {
    this.tasks = new Map(tasks.map((t) => [t.id, normaliseTask(t)]));
    this.dependencies = new Map(dependencies.map((d) => [d.id, { ...d }]));
    this.savedTasks = new Map([...this.tasks.values()].map((t) => [t.id, snapshot(t)]));
    this.savedDependencies = new Set(this.dependencies.keys());
    this.touched.clear();
    this.undoStack = [];
    this.redoStack = [];
    this.changed();
  }

  private changed() {
    this.order = null;
    this.version++;
  }

  // ---------------------------------------------------------------- rows

  /** Every task in outline order (parents before their children, siblings by sort key). */
  ordered(): ProgramTask[] {
    if (this.order) return this.order;
    const children = new Map<string | null, ProgramTask[]>();
    for (const t of this.tasks.values()) {
      const parent = t.parentId && this.tasks.has(t.parentId) ? t.parentId : null;
      const list = children.get(parent);
      if (list) list.push(t);
      else children.set(parent, [t]);
    }
    for (const list of children.values()) list.sort((a, b) => sortKey(a) - sortKey(b));
    const out: ProgramTask[] = [];
    const seen = new Set<string>();
    const walk = (parent: string | null) => {
      for (const t of children.get(parent) ?? []) {
        if (seen.has(t.id)) continue;
        seen.add(t.id);
        out.push(t);
        walk(t.id);
      }
    };
    walk(null);
    this.order = out;
    return out;
  }

  hasChildren(id: string): boolean {
    for (const t of this.tasks.values()) if (t.parentId === id) return true;
    return false;
  }

  /** The rows shown: tasks whose ancestors are all expanded. */
  visibleRows(): ProgramTask[] {
    const out: ProgramTask[] = [];
    const hidden = new Set<string>();
    for (const t of this.ordered()) {
      if (t.parentId && (hidden.has(t.parentId) || this.collapsed.has(t.parentId))) {
        hidden.add(t.id);
        continue;
      }
      out.push(t);
    }
    return out;
  }

  private siblings(parentId: string | null): ProgramTask[] {
    return this.ordered().filter((t) => (t.parentId ?? null) === parentId);
  }

  private descendants(id: string): ProgramTask[] {
    const out: ProgramTask[] = [];
    const ids = new Set([id]);
    for (const t of this.ordered()) {
      if (t.parentId && ids.has(t.parentId)) {
        ids.add(t.id);
        out.push(t);
      }
    }
    return out;
  }

  // ---------------------------------------------------------------- changes and undo

  private apply(change: Change, forward: boolean): void {
    switch (change.kind) {
      case 'task_field': {
        const t = this.tasks.get(change.taskId);
        if (!t) return;
        this.tasks.set(t.id, { ...t, [change.field]: forward ? change.newValue : change.oldValue });
        this.touched.add(t.id);
        break;
      }
      case 'task_create':
        if (forward) this.tasks.set(change.task.id, { ...change.task });
        else this.tasks.delete(change.task.id);
        this.touched.add(change.task.id);
        break;
      case 'task_delete':
        if (forward) {
          this.tasks.delete(change.task.id);
          for (const d of change.dependencies) this.dependencies.delete(d.id);
        } else {
          this.tasks.set(change.task.id, { ...change.task });
          for (const d of change.dependencies) this.dependencies.set(d.id, { ...d });
        }
        this.touched.add(change.task.id);
        break;
      case 'dependency_create':
        if (forward) this.dependencies.set(change.dependency.id, { ...change.dependency });
        else this.dependencies.delete(change.dependency.id);
        break;
      case 'dependency_delete':
        if (forward) this.dependencies.delete(change.dependency.id);
        else this.dependencies.set(change.dependency.id, { ...change.dependency });
        break;
    }
  }

  /** Applies the changes as one named step; a new step clears the redo list. */
  private record(name: string, changes: Change[]): boolean {
    if (changes.length === 0) return false;
    for (const c of changes) this.apply(c, true);
    this.undoStack.push({ name, changes });
    this.redoStack = [];
    this.changed();
    return true;
  }

  undo(): Step | null {
    const step = this.undoStack.pop();
    if (!step) return null;
    for (const c of [...step.changes].reverse()) this.apply(c, false);
    this.redoStack.push(step);
    this.changed();
    return step;
  }

  redo(): Step | null {
    const step = this.redoStack.pop();
    if (!step) return null;
    for (const c of step.changes) this.apply(c, true);
    this.undoStack.push(step);
    this.changed();
    return step;
  }

  /** Dates written back by the scheduler: changes to save, but not steps to undo. */
  writeBack(updates: { id: string; startDate: string; finishDate: string }[]): void {
    if (updates.length === 0) return;
    for (const u of updates) {
      const t = this.tasks.get(u.id);
      if (!t) continue;
      this.tasks.set(u.id, { ...t, startDate: u.startDate, finishDate: u.finishDate });
      this.touched.add(u.id);
    }
    this.changed();
  }

  // ---------------------------------------------------------------- edits

  setField<K extends keyof ProgramTask>(taskId: string, field: K, value: ProgramTask[K], stepName?: string): boolean {
    const t = this.tasks.get(taskId);
    if (!t || Object.is(t[field], value)) return false;
    const changes: Change[] = [{ kind: 'task_field', taskId, field, oldValue: t[field], newValue: value }];
    // A duration typed by hand is no longer an estimate.
    if (field === 'duration' && t.isEstimated) changes.push({ kind: 'task_field', taskId, field: 'isEstimated', oldValue: true, newValue: false });
    return this.record(stepName ?? `Change ${FIELD_LABELS[field] ?? String(field)}`, changes);
  }

  /**
   * A start or finish typed on a task pins it, as moving its bar does: an automatic task becomes manually
   * scheduled; a new start of a task with a finish shifts the finish by the same number of days.
   */
  setDates(taskId: string, which: 'start' | 'finish', date: string): boolean {
    const t = this.tasks.get(taskId);
    if (!t) return false;
    const changes: Change[] = [];
    const field = (f: keyof ProgramTask, value: unknown) => {
      if (!Object.is(t[f], value)) changes.push({ kind: 'task_field', taskId, field: f, oldValue: t[f], newValue: value });
    };
    if (which === 'start') {
      if (t.startDate && t.finishDate) {
        const shift = dayIndex(date) - dayIndex(t.startDate);
        field('finishDate', dayDate(dayIndex(t.finishDate) + shift));
      }
      field('startDate', date);
    } else {
      field('finishDate', date);
      if (t.startDate && dayIndex(t.startDate) > dayIndex(date)) field('startDate', date);
    }
    field('schedulingMode', 'manual');
    return this.record(which === 'start' ? 'Change start' : 'Change finish', changes);
  }

  /** A new task below `afterId` among its siblings (or at the end of the root); answers its id. */
  addTask(afterId: string | null, defaults: NewTaskDefaults): string {
    const after = afterId ? this.tasks.get(afterId) : undefined;
    const parentId = after ? (after.parentId ?? null) : null;
    const siblings = this.siblings(parentId);
    let sortOrder: number;
    if (after) {
      const i = siblings.findIndex((s) => s.id === after.id);
      const next = siblings[i + 1];
      sortOrder = next ? (sortKey(after) + sortKey(next)) / 2 : sortKey(after) + 1;
    } else {
      sortOrder = siblings.length > 0 ? sortKey(siblings[siblings.length - 1]) + 1 : 1;
    }
    const task: ProgramTask = {
      id: newId(),
      parentId,
      name: '',
      duration: 1,
      isEstimated: true,
      startDate: defaults.projectStartDate,
      finishDate: null,
      completionPercent: 0,
      schedulingMode: defaults.defaultSchedulingMode,
      constraintType: 'asap',
      constraintDate: null,
      deadline: null,
      calendarId: null,
      priority: 500,
      resources: [],
      notes: null,
      sortOrder: sortKeyText(sortOrder),
      outlineLevel: after ? after.outlineLevel : 0,
      barStyle: null,
      locationId: null,
      costBudget: null,
      costActual: null,
    };
    this.record('Add task', [{ kind: 'task_create', task }]);
    return task.id;
  }

  /** Removes the task, its descendants and every link touching them, as one step. */
  deleteTask(id: string): boolean {
    const t = this.tasks.get(id);
    if (!t) return false;
    const gone = [t, ...this.descendants(id)];
    const ids = new Set(gone.map((g) => g.id));
    const changes: Change[] = [];
    const links = [...this.dependencies.values()].filter((d) => ids.has(d.fromTaskId) || ids.has(d.toTaskId));
    // Deepest first, so that undo brings parents back before their children.
    for (const g of gone.reverse()) {
      const mine = links.filter((d) => d.fromTaskId === g.id || d.toTaskId === g.id);
      for (const d of mine) links.splice(links.indexOf(d), 1);
      changes.push({ kind: 'task_delete', task: g, dependencies: mine });
    }
    return this.record('Delete task', changes);
  }

  /** Makes the task the last child of its previous sibling. */
  indent(id: string): boolean {
    const t = this.tasks.get(id);
    if (!t) return false;
    const siblings = this.siblings(t.parentId ?? null);
    const i = siblings.findIndex((s) => s.id === id);
    if (i <= 0) return false;
    const parent = siblings[i - 1];
    const children = this.siblings(parent.id);
    const last = children.length > 0 ? sortKey(children[children.length - 1]) : 0;
    const changes: Change[] = [
      { kind: 'task_field', taskId: id, field: 'parentId', oldValue: t.parentId, newValue: parent.id },
      { kind: 'task_field', taskId: id, field: 'sortOrder', oldValue: t.sortOrder, newValue: sortKeyText(last + 1) },
      ...this.levelChanges(id, +1),
    ];
    this.collapsed.delete(parent.id);
    return this.record('Indent task', changes);
  }

  /** Places the task right after its former parent, among the parent's siblings. */
  outdent(id: string): boolean {
    const t = this.tasks.get(id);
    if (!t || !t.parentId) return false;
    const parent = this.tasks.get(t.parentId);
    if (!parent) return false;
    const siblings = this.siblings(parent.parentId ?? null);
    const i = siblings.findIndex((s) => s.id === parent.id);
    const next = siblings[i + 1];
    const sortOrder = next ? (sortKey(parent) + sortKey(next)) / 2 : sortKey(parent) + 1;
    const changes: Change[] = [
      { kind: 'task_field', taskId: id, field: 'parentId', oldValue: t.parentId, newValue: parent.parentId ?? null },
      { kind: 'task_field', taskId: id, field: 'sortOrder', oldValue: t.sortOrder, newValue: sortKeyText(sortOrder) },
      ...this.levelChanges(id, -1),
    ];
    return this.record('Outdent task', changes);
  }

  private levelChanges(id: string, delta: number): Change[] {
    return [this.tasks.get(id)!, ...this.descendants(id)].map((t) => ({
      kind: 'task_field' as const,
      taskId: t.id,
      field: 'outlineLevel' as const,
      oldValue: t.outlineLevel,
      newValue: Math.max(0, t.outlineLevel + delta),
    }));
  }

  /** Adds a link, refused (with the reason) for self-links, duplicates and loops. */
  addDependency(fromTaskId: string, toTaskId: string, type: ProgramDependency['type'] = 'fs', lagDays = 0): string | null {
    const refusal = linkRefusal([...this.dependencies.values()], fromTaskId, toTaskId);
    if (refusal) return refusal;
    this.record('Add dependency', [{ kind: 'dependency_create', dependency: { id: newId(), fromTaskId, toTaskId, type, lagDays } }]);
    return null;
  }

  removeDependency(id: string): boolean {
    const d = this.dependencies.get(id);
    return d ? this.record('Remove dependency', [{ kind: 'dependency_delete', dependency: d }]) : false;
  }

  /**
   * The text of a predecessor or successor cell: the error of the first bad item (nothing changes),
   * else the links it describes in one step; items that would close a loop are reported in `refused`.
   */
  editLinks(taskId: string, side: 'predecessors' | 'successors', text: string): { error?: string; refused: string[] } {
    const rows = this.visibleRows().map((t) => t.id);
    const plan = planLinkEdit([...this.dependencies.values()], taskId, side, text, rows);
    if ('error' in plan) return { error: plan.error, refused: [] };
    const changes: Change[] = [
      ...plan.remove.map((dependency) => ({ kind: 'dependency_delete' as const, dependency })),
      ...plan.add.map((d) => ({ kind: 'dependency_create' as const, dependency: { id: newId(), ...d } })),
    ];
    this.record(side === 'predecessors' ? 'Edit predecessors' : 'Edit successors', changes);
    return { refused: plan.refused };
  }

  // ---------------------------------------------------------------- saving

  /** The save batch of what differs from the saved program; each list left out when empty. */
  batch(expectedUpdatedAt: string, isDraft: boolean): SaveBatch {
    const batch: SaveBatch = { expectedUpdatedAt, isDraft };
    const created: NonNullable<SaveBatch['createdTasks']> = [];
    const updated: ProgramTask[] = [];
    for (const id of this.touched) {
      const t = this.tasks.get(id);
      const saved = this.savedTasks.get(id);
      if (!t) continue;
      if (saved === undefined) {
        const { id: clientId, ...fields } = t;
        created.push({ clientId, ...fields });
      } else if (saved !== snapshot(t)) updated.push(t);
    }
    const deleted = [...this.savedTasks.keys()].filter((id) => !this.tasks.has(id));
    const newLinks = [...this.dependencies.values()].filter((d) => !this.savedDependencies.has(d.id));
    const goneLinks = [...this.savedDependencies].filter((id) => !this.dependencies.has(id));
    // New tasks in outline order, so that parents come before their children.
    const position = new Map(this.ordered().map((t, i) => [t.id, i]));
    created.sort((a, b) => (position.get(a.clientId) ?? 0) - (position.get(b.clientId) ?? 0));
    if (created.length) batch.createdTasks = created;
    if (updated.length) batch.updatedTasks = updated;
    if (deleted.length) batch.deletedTaskIds = deleted;
    if (newLinks.length) batch.createdDependencies = newLinks.map(({ fromTaskId, toTaskId, type, lagDays }) => ({ fromTaskId, toTaskId, type, lagDays }));
    if (goneLinks.length) batch.deletedDependencyIds = goneLinks;
    return batch;
  }

  get dirty(): boolean {
    const b = this.batch('', false);
    return Boolean(b.createdTasks || b.updatedTasks || b.deletedTaskIds || b.createdDependencies || b.deletedDependencyIds);
  }

  /** Applies a draft batch recovered from the service on top of the saved program (not undoable). */
  applyDraft(draft: Partial<SaveBatch>): void {
    for (const t of draft.createdTasks ?? []) {
      const { clientId, ...fields } = t;
      this.tasks.set(clientId, normaliseTask({ ...fields, id: clientId } as ProgramTask));
      this.touched.add(clientId);
    }
    for (const t of draft.updatedTasks ?? []) {
      if (!this.tasks.has(t.id)) continue;
      this.tasks.set(t.id, normaliseTask(t));
      this.touched.add(t.id);
    }
    for (const id of draft.deletedTaskIds ?? []) this.tasks.delete(id);
    for (const id of draft.deletedDependencyIds ?? []) this.dependencies.delete(id);
    for (const d of draft.createdDependencies ?? []) {
      if (this.tasks.has(d.fromTaskId) && this.tasks.has(d.toTaskId)) {
        const id = newId();
        this.dependencies.set(id, { id, ...d });
      }
    }
    this.changed();
  }
}

/** A task with the fields the screen relies on filled in. */
export function normaliseTask(t: ProgramTask): ProgramTask {
  return {
    ...t,
    parentId: t.parentId ?? null,
    duration: Number(t.duration ?? 1),
    resources: Array.isArray(t.resources) ? t.resources : [],
    sortOrder: String(t.sortOrder ?? '0'),
    outlineLevel: Number(t.outlineLevel ?? 0),
    completionPercent: Number(t.completionPercent ?? 0),
    schedulingMode: t.schedulingMode === 'manual' ? 'manual' : 'auto',
    constraintType: t.constraintType ?? 'asap',
  };
}
