import { describe, expect, it } from 'vitest';
import {
  addStep, copySteps, foldStatus, removeStep, responseToast, templateProblem, timeline, toggleReviewer,
  type ProgressReviewer, type ProgressStep, type TemplateStep, type WorkflowProgress,
} from './workflows';
import { responseBody } from './api';

const reviewer = (id: string, status: string | null = null, extra: Partial<ProgressReviewer> = {}): ProgressReviewer => ({
  organisationUserId: id, name: id.toUpperCase(), avatarUrl: null, organisationName: `${id} Ltd`, hasResponded: status !== null,
  responseStatus: status, responseDate: status ? '2026-03-01T10:00:00Z' : null, responseComments: null, ...extra,
});
const step = (id: string, order: number, status: string, reviewers: ProgressReviewer[], allowParallel = true): ProgressStep => ({
  id, name: `Step ${id}`, order, status, allowParallel, dateCompleted: status === 'completed' ? '2026-03-02T09:00:00Z' : null, reviewers,
});
const progress = (workflowStatus: string, steps: ProgressStep[]): WorkflowProgress => ({ workflowId: 'w', workflowStatus, steps });

describe('the template editor', () => {
  const named = (name: string, reviewers: string[] = ['u1']): TemplateStep =>
    ({ id: name, name, order: 1, reviewers: reviewers.map((u) => ({ id: u, type: 'user', userId: u, isRequired: true })), isRequired: true, allowParallel: false });

  it.each([
    ['', [named('A')], true, 'Please enter a template name'],
    ['T', [], true, 'Please add at least one step'],
    ['T', [named('A'), { ...named(' '), order: 2 }], true, 'Please enter a name for step 2'],
    ['T', [named('A', [])], true, 'Please add at least one approver for step 1'],
    ['T', [named('A', [])], false, null],
    ['T', [named('A')], true, null],
  ] as [string, TemplateStep[], boolean, string | null][])('name "%s" with %j on a project (%s) reads %s', (name, steps, onProject, expected) => {
    expect(templateProblem(name, steps, onProject)).toBe(expected);
  });

  it('renumbers the steps after removing step 2 of 3', () => {
    const steps = addStep(addStep(addStep([])));
    const left = removeStep(steps, steps[1].id);
    expect(left.map((s) => s.order)).toEqual([1, 2]);
    expect(left[1].id).toBe(steps[2].id);
  });

  it('adds and removes a reviewer with the same choice, and copies steps without reviewers under new ids', () => {
    const [s] = addStep([]);
    const once = toggleReviewer(s, 'u1');
    expect(once.reviewers.map((r) => r.userId)).toEqual(['u1']);
    expect(toggleReviewer(once, 'u1').reviewers).toEqual([]);
    const [copy] = copySteps([once]);
    expect(copy.reviewers).toEqual([]);
    expect(copy.id).not.toBe(once.id);
    expect(copy.id).toHaveLength(8);
  });
});

describe('the timeline', () => {
  it('lets the heaviest answer decide a completed parallel step', () => {
    const { entries } = timeline(progress('completed', [step('a', 1, 'completed', [reviewer('ann', 'approved'), reviewer('bob', 'rejected', { responseComments: 'Wrong grid' })])]));
    expect(entries[0]).toMatchObject({ state: 'completed', completionStatus: 'Rejected', completedBy: { name: 'BOB', organisation: 'bob Ltd' }, completionNote: 'Wrong grid' });
  });

  it("carries each reviewer's files, none for one who attached nothing", () => {
    const markup = { referenceType: 'file' as const, referenceId: 'f1', fileName: 'markup.pdf', fileKey: 'projects/p/reviews/f1.pdf' };
    const { entries } = timeline(progress('in_progress', [step('a', 1, 'in_progress', [reviewer('ann', 'approved', { responseAttachments: [markup] }), reviewer('bob')])]));
    expect(entries[0].reviewers.map((r) => r.files)).toEqual([[markup], []]);
  });

  it.each([
    ['  ', [], { stepId: 's', status: 'approved' }],
    [' Noted ', [], { stepId: 's', status: 'approved', comments: 'Noted' }],
    ['', [{ referenceType: 'file', referenceId: 'f1' }], { stepId: 's', status: 'approved', files: [{ referenceType: 'file', referenceId: 'f1' }] }],
  ] as const)('a response with comments "%s" and files %j is sent as %j', (comments, files, expected) => {
    expect(responseBody('s', 'approved', comments, [...files])).toEqual(expected);
  });

  it('gives a step answered only with comments no completion status', () => {
    const { entries } = timeline(progress('in_progress', [step('a', 1, 'completed', [reviewer('ann', 'commented')])]));
    expect(entries[0].completionStatus).toBeUndefined();
    expect(entries[0].completedBy).toBeUndefined();
  });

  it('shows the step in progress of a cancelled workflow as upcoming, with the banner once', () => {
    const { entries, banners } = timeline(progress('cancelled', [step('a', 1, 'in_progress', [reviewer('ann')])]));
    expect(entries[0].state).toBe('upcoming');
    expect(banners).toEqual([{ id: 'workflow-cancelled', label: 'Workflow cancelled', tone: 'destructive' }]);
  });

  it.each([
    ['one approver', [reviewer('ann')], true, undefined],
    ['three approvers, one answered', [reviewer('ann', 'approved'), reviewer('bob'), reviewer('cat')], true, '1 of 3 responded'],
    ['a copied person does not count', [reviewer('ann', 'approved'), reviewer('bob'), reviewer('cc', null, { isApprover: false })], true, '1 of 2 responded'],
    ['not parallel', [reviewer('ann'), reviewer('bob')], false, undefined],
  ] as [string, ProgressReviewer[], boolean, string | undefined][])('current step sublabel: %s', (_, reviewers, parallel, expected) => {
    const { entries } = timeline(progress('in_progress', [step('a', 1, 'in_progress', reviewers, parallel)]));
    expect(entries[0].sublabel).toBe(expected);
  });

  it('orders steps and reads pending steps of a completed workflow as skipped', () => {
    const { entries } = timeline(progress('completed', [step('b', 2, 'pending', []), step('a', 1, 'completed', [reviewer('ann', 'rejected')])]));
    expect(entries.map((e) => [e.id, e.state])).toEqual([['a', 'completed'], ['b', 'skipped']]);
  });
});

describe('responses', () => {
  it.each([
    ['approved', 'approved', 'Step approved'],
    ['approved_as_noted', 'approved', 'Approved as noted'],
    ['for_information_only', 'approved', 'Marked for information only'],
    ['revise_resubmit', 'rejected', 'Revise & resubmit requested'],
    ['rejected', 'rejected', 'Step rejected'],
    ['commented', 'commented', 'Comment submitted'],
    ['other', 'pending', 'Response submitted'],
  ])('%s folds to %s and reads "%s"', (status, folded, text) => {
    expect(foldStatus(status)).toBe(folded);
    expect(responseToast(status)).toBe(text);
  });
});
