import { describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock('$lib/shared/toast', () => ({ toast: toasts }));
vi.mock('$lib/api/send', () => ({ send: vi.fn() }));

import { setAll, toggleActivation, type ActivationTarget } from './activation';

const target: ActivationTarget = { path: '/api/documents/document-types/activate', idField: 'documentTypeId', projectId: 'p1', kind: 'Document type', kindPlural: 'document types' };
const reply = (status: number, success = status < 300) => ({ ok: success, status, statusText: '', unreadable: false, reply: { success } });

describe('activation', () => {
  it('"Activate All" with two failures out of five reports two and changes nothing', async () => {
    const entries = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id, isActive: false }));
    const run = vi.fn((_: string, body: object) => Promise.resolve(['b', 'd'].includes((body as { documentTypeId: string }).documentTypeId) ? reply(500) : reply(200)));
    const after = await setAll(target, entries, true, run);
    expect(run).toHaveBeenCalledTimes(5);
    expect(after).toEqual(entries);
    expect(toasts.error).toHaveBeenCalledWith('Failed to activate 2 document types');
  });

  it('all succeeding marks every entry and posts only the inactive ones', async () => {
    const run = vi.fn(() => Promise.resolve(reply(200)));
    const after = await setAll(target, [{ id: 'a', isActive: true }, { id: 'b', isActive: false }], true, run);
    expect(run).toHaveBeenCalledExactlyOnceWith(target.path, { documentTypeId: 'b', projectId: 'p1', isActive: true });
    expect(after.every((e) => e.isActive)).toBe(true);
    expect(toasts.success).toHaveBeenCalledWith('All document types activated for this project');
  });

  it('a single switch keeps its state on failure', async () => {
    const failing = vi.fn(() => Promise.resolve({ ...reply(400), reply: { success: false, message: 'Locked' } }));
    expect(await toggleActivation(target, { id: 'a', isActive: false }, failing)).toBe(false);
    expect(toasts.error).toHaveBeenLastCalledWith('Locked');
    expect(await toggleActivation(target, { id: 'a', isActive: false }, vi.fn(() => Promise.resolve(reply(200))))).toBe(true);
    expect(toasts.success).toHaveBeenLastCalledWith('Document type activated for this project');
  });

  it('a page with texts of its own leaves out the project and counts failures in its own word', async () => {
    const own: ActivationTarget = { ...target, kind: 'Meeting type', kindPlural: 'meeting types', forThisProject: false, failureNoun: 'items' };
    const entries = ['a', 'b', 'c'].map((id) => ({ id, isActive: false }));
    await setAll(own, entries, true, vi.fn((_: string, body: object) => Promise.resolve((body as { documentTypeId: string }).documentTypeId === 'a' ? reply(200) : reply(500))));
    expect(toasts.error).toHaveBeenLastCalledWith('Failed to activate 2 items');
    await setAll(own, entries, true, vi.fn(() => Promise.resolve(reply(200))));
    expect(toasts.success).toHaveBeenLastCalledWith('All meeting types activated');
    await toggleActivation(own, { id: 'a', isActive: true }, vi.fn(() => Promise.resolve(reply(200))));
    expect(toasts.success).toHaveBeenLastCalledWith('Meeting type deactivated');
  });
});
