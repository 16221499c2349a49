import { describe, expect, it } from 'vitest';
import { ProgramDocument, sortKeyText } from './document';
import type { ProgramTask } from './types';

const defaults = { projectStartDate: '2026-03-02', defaultSchedulingMode: 'auto' as const };

function stored(id: string, sortOrder: number, extra: Partial<ProgramTask> = {}): ProgramTask {
  return {
    id, parentId: null, name: id.toUpperCase(), duration: 1, isEstimated: false, startDate: '2026-03-02', finishDate: '2026-03-02',
    completionPercent: 0, schedulingMode: 'auto', constraintType: 'asap', constraintDate: null, deadline: null, calendarId: null,
    priority: 500, resources: [], notes: null, sortOrder: String(sortOrder), outlineLevel: 0, barStyle: null, locationId: null,
    costBudget: null, costActual: null, ...extra,
  };
}

const names = (doc: ProgramDocument) => doc.visibleRows().map((t) => `${'>'.repeat(t.outlineLevel)}${t.name}`);

describe('program document', () => {
  it('a task created and deleted before saving leaves no trace in the batch', () => {
    const doc = new ProgramDocument([stored('a', 1)], []);
    const id = doc.addTask('a', defaults);
    expect(doc.batch('v1', false).createdTasks).toHaveLength(1);
    doc.deleteTask(id);
    expect(doc.batch('v1', false)).toEqual({ expectedUpdatedAt: 'v1', isDraft: false });
    expect(doc.dirty).toBe(false);
  });

  it('undo and redo walk named steps; a new edit clears the redo list', () => {
    const doc = new ProgramDocument([stored('a', 1), stored('b', 2)], []);
    doc.setField('a', 'name', 'Excavate');
    doc.setField('a', 'duration', 3);
    expect(doc.undoStack.map((s) => s.name)).toEqual(['Change name', 'Change duration']);
    expect(doc.undo()?.name).toBe('Change duration');
    expect(doc.tasks.get('a')).toMatchObject({ duration: 1, isEstimated: false, name: 'Excavate' });
    expect(doc.redo()?.name).toBe('Change duration');
    expect(doc.tasks.get('a')?.duration).toBe(3);
    doc.undo();
    doc.setField('b', 'name', 'Pour');
    expect(doc.redoStack).toEqual([]);
    doc.undo();
    doc.undo();
    expect(doc.dirty).toBe(false);
  });

  it('indent makes the task the last child of its previous sibling; outdent puts it right after the parent', () => {
    const doc = new ProgramDocument([stored('a', 1), stored('b', 2), stored('c', 3), stored('d', 4)], []);
    expect(doc.indent('a')).toBe(false);
    doc.indent('b');
    doc.indent('c');
    expect(names(doc)).toEqual(['A', '>B', '>C', 'D']);
    doc.indent('c');
    expect(names(doc)).toEqual(['A', '>B', '>>C', 'D']);
    doc.outdent('b');
    expect(names(doc)).toEqual(['A', 'B', '>C', 'D']);
    expect(doc.undoStack.map((s) => s.name)).toEqual(['Indent task', 'Indent task', 'Indent task', 'Outdent task']);
    doc.undo();
    expect(names(doc)).toEqual(['A', '>B', '>>C', 'D']);
  });

  it('deleting a parent removes its descendants and their links, and undo brings all back', () => {
    const doc = new ProgramDocument(
      [stored('p', 1), stored('c1', 1, { parentId: 'p', outlineLevel: 1 }), stored('c2', 2, { parentId: 'p', outlineLevel: 1 }), stored('z', 2)],
      [{ id: 'l1', fromTaskId: 'c1', toTaskId: 'z', type: 'fs', lagDays: 0 }, { id: 'l2', fromTaskId: 'c1', toTaskId: 'c2', type: 'ss', lagDays: 1 }],
    );
    doc.deleteTask('p');
    expect(names(doc)).toEqual(['Z']);
    expect(doc.dependencies.size).toBe(0);
    expect(doc.batch('v', false)).toMatchObject({ deletedTaskIds: ['p', 'c1', 'c2'], deletedDependencyIds: ['l1', 'l2'] });
    doc.undo();
    expect(names(doc)).toEqual(['P', '>C1', '>C2', 'Z']);
    expect([...doc.dependencies.keys()].sort()).toEqual(['l1', 'l2']);
    expect(doc.dirty).toBe(false);
  });

  it('predecessor text links by visible row in one step; bad text and loops change nothing', () => {
    const doc = new ProgramDocument([stored('a', 1), stored('b', 2), stored('c', 3)], []);
    expect(doc.editLinks('c', 'predecessors', '1FS+2d, 2ss')).toEqual({ refused: [] });
    expect([...doc.dependencies.values()].map(({ fromTaskId, toTaskId, type, lagDays }) => [fromTaskId, toTaskId, type, lagDays])).toEqual([
      ['a', 'c', 'fs', 2],
      ['b', 'c', 'ss', 0],
    ]);
    expect(doc.undoStack.at(-1)?.name).toBe('Edit predecessors');
    expect(doc.editLinks('c', 'predecessors', '3XX')).toEqual({ error: 'Invalid dependency type: "XX"', refused: [] });
    expect(doc.dependencies.size).toBe(2);
    expect(doc.addDependency('c', 'a')).toBe('This link would create a circular dependency');
    expect(doc.editLinks('a', 'predecessors', '3')).toEqual({ refused: ['3'] });
    expect(doc.dependencies.size).toBe(2);
    expect(doc.batch('v', false).createdDependencies).toHaveLength(2);
  });

  it('new tasks go below the chosen task among its siblings, and the batch lists parents before children', () => {
    const doc = new ProgramDocument([stored('a', 1), stored('b', 2)], []);
    const x = doc.addTask('a', defaults);
    doc.setField(x, 'name', 'X');
    const y = doc.addTask(x, defaults);
    doc.setField(y, 'name', 'Y');
    doc.indent(y);
    expect(names(doc)).toEqual(['A', 'X', '>Y', 'B']);
    const batch = doc.batch('v', true);
    expect(batch.createdTasks?.map((t) => [t.clientId, t.parentId, t.name])).toEqual([[x, null, 'X'], [y, x, 'Y']]);
    expect(batch.isDraft).toBe(true);
    expect(doc.tasks.get(x)).toMatchObject({ duration: 1, isEstimated: true, startDate: '2026-03-02', schedulingMode: 'auto', priority: 500 });
  });

  it('a typed start pins an automatic task as manual and shifts its finish; undo restores all three fields', () => {
    const doc = new ProgramDocument([stored('a', 1, { startDate: '2026-03-02', finishDate: '2026-03-04' })], []);
    doc.setDates('a', 'start', '2026-03-09');
    expect(doc.tasks.get('a')).toMatchObject({ startDate: '2026-03-09', finishDate: '2026-03-11', schedulingMode: 'manual' });
    expect(doc.undoStack.at(-1)?.name).toBe('Change start');
    doc.undo();
    expect(doc.tasks.get('a')).toMatchObject({ startDate: '2026-03-02', finishDate: '2026-03-04', schedulingMode: 'auto' });
  });

  it.each([
    [2, '2'],
    [1.5, '1.5'],
    [1e-7, '0.0000001'],
    [3 + 1e-9, '3.000000001'],
  ])('sort key %s is written %s', (n, text) => {
    expect(sortKeyText(n)).toBe(text);
  });
});
