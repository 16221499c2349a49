// Review workflows: templates and their editor's rules, response statuses, and the step timeline
// built from a workflow's progress.
import { nanoid } from 'nanoid';
import type { AttachmentReference } from '$lib/shared/files/references';

export const TEMPLATE_TYPES = [
  'progress_claim', 'variation', 'contract_execution', 'incident', 'submittal', 'site_diary', 'procurement_recommendation',
] as const;
export type TemplateType = (typeof TEMPLATE_TYPES)[number];
export const TEMPLATE_TYPE_LABELS: Record<TemplateType, string> = {
  progress_claim: 'Progress Claim',
  variation: 'Variation',
  contract_execution: 'Contract Execution',
  incident: 'Incident',
  submittal: 'Submittal',
  site_diary: 'Site Diary',
  procurement_recommendation: 'Procurement Recommendation',
};

export interface TemplateReviewer {
  id: string;
  type: 'user';
  userId: string;
  isRequired: boolean;
}
export interface TemplateStep {
  id: string;
  name: string;
  description?: string | null;
  order: number;
  reviewers: TemplateReviewer[];
  isRequired: boolean;
  allowParallel: boolean;
}
export interface WorkflowTemplate {
  id: string;
  name: string;
  description: string | null;
  templateType: TemplateType;
  steps: TemplateStep[];
  organisationId: string;
  projectId: string | null;
  isActive?: boolean;
}

/** Step and reviewer ids: 8 characters of the client-identifier alphabet. */
export const shortId = () => nanoid(8);

export function newStep(steps: TemplateStep[]): TemplateStep {
  return { id: shortId(), name: '', order: steps.length + 1, reviewers: [], isRequired: true, allowParallel: false };
}

export const addStep = (steps: TemplateStep[]): TemplateStep[] => [...steps, newStep(steps)];

/** Removing a step renumbers the rest from 1. */
export const removeStep = (steps: TemplateStep[], id: string): TemplateStep[] =>
  steps.filter((s) => s.id !== id).map((s, i) => ({ ...s, order: i + 1 }));

/** Choosing a person adds them as a reviewer of the step, or removes them when they are one already. */
export function toggleReviewer(step: TemplateStep, organisationUserId: string): TemplateStep {
  const has = step.reviewers.some((r) => r.userId === organisationUserId);
  return {
    ...step,
    reviewers: has
      ? step.reviewers.filter((r) => r.userId !== organisationUserId)
      : [...step.reviewers, { id: shortId(), type: 'user', userId: organisationUserId, isRequired: true }],
  };
}

/** An organisation template's steps copied into a project template: new ids, no reviewers. */
export const copySteps = (steps: TemplateStep[]): TemplateStep[] =>
  steps.map((s, i) => ({ ...s, id: shortId(), order: i + 1, reviewers: [] }));

/** The first reason the editor refuses to save, in the order it checks; null when it may save. */
export function templateProblem(name: string, steps: TemplateStep[], onProject: boolean): string | null {
  if (!name.trim()) return 'Please enter a template name';
  if (steps.length === 0) return 'Please add at least one step';
  for (const s of steps) if (!s.name.trim()) return `Please enter a name for step ${s.order}`;
  if (onProject) for (const s of steps) if (s.reviewers.length === 0) return `Please add at least one approver for step ${s.order}`;
  return null;
}

// ---- responses

export const RESPONSE_STATUSES = ['rejected', 'revise_resubmit', 'approved_as_noted', 'approved', 'for_information_only', 'commented'] as const;
export type ResponseStatus = (typeof RESPONSE_STATUSES)[number];
export const RESPONSE_LABELS: Record<ResponseStatus, string> = {
  rejected: 'Rejected',
  revise_resubmit: 'Revise & Resubmit',
  approved_as_noted: 'Approved as Noted',
  approved: 'Approved',
  for_information_only: 'For Information',
  commented: 'Commented',
};
const WEIGHTS: Record<ResponseStatus, number> = {
  rejected: 6, revise_resubmit: 5, approved_as_noted: 4, approved: 3, for_information_only: 2, commented: 1,
};
export const RESPONSE_TONES: Record<ResponseStatus, 'danger' | 'info' | 'success'> = {
  rejected: 'danger', revise_resubmit: 'danger', approved_as_noted: 'info', approved: 'success', for_information_only: 'success', commented: 'info',
};
export const isResponseStatus = (s: unknown): s is ResponseStatus => typeof s === 'string' && s in WEIGHTS;
export const responseLabel = (s: string | null | undefined) => (isResponseStatus(s) ? RESPONSE_LABELS[s] : 'Pending');

/** For avatar rows the statuses fold into four. */
export function foldStatus(s: string | null | undefined): 'approved' | 'rejected' | 'commented' | 'pending' {
  if (s === 'approved' || s === 'approved_as_noted' || s === 'for_information_only') return 'approved';
  if (s === 'rejected' || s === 'revise_resubmit') return 'rejected';
  if (s === 'commented') return 'commented';
  return 'pending';
}

/** The toast after a response. */
export function responseToast(status: string): string {
  const texts: Record<string, string> = {
    approved: 'Step approved',
    approved_as_noted: 'Approved as noted',
    revise_resubmit: 'Revise & resubmit requested',
    rejected: 'Step rejected',
    for_information_only: 'Marked for information only',
    commented: 'Comment submitted',
  };
  return texts[status] ?? 'Response submitted';
}

// ---- progress and timeline

export interface ProgressReviewer {
  organisationUserId: string;
  userId?: string;
  name: string;
  avatarUrl: string | null;
  organisationName: string;
  isApprover?: boolean;
  hasResponded: boolean;
  responseStatus: string | null;
  responseDate: string | null;
  responseComments: string | null;
  /** The files the reviewer attached to the answer. */
  responseAttachments?: AttachmentReference[];
}
export interface ProgressStep {
  id: string;
  name: string;
  order: number;
  status: string;
  allowParallel: boolean;
  dateCompleted: string | null;
  reviewers: ProgressReviewer[];
}
export interface WorkflowProgress {
  workflowId: string;
  workflowStatus: string;
  name?: string;
  outcome?: string | null;
  steps: ProgressStep[];
  canRespond?: boolean;
  documents?: { documentId: string; documentNumber: string; title: string; revision: string }[];
}

export interface TimelineReviewer {
  id: string;
  name: string;
  organisation: string;
  avatarUrl: string | null;
  status: string;
  respondedAt: string | null;
  comment: string | null;
  files: AttachmentReference[];
  userId?: string;
}
export interface TimelineEntry {
  id: string;
  label: string;
  state: 'completed' | 'skipped' | 'current' | 'upcoming';
  allowParallel: boolean;
  reviewers: TimelineReviewer[];
  completionStatus?: string;
  completedBy?: { name: string; organisation: string; avatarUrl: string | null; userId?: string };
  completionNote?: string;
  completedAt?: string | null;
  sublabel?: string;
}
export interface Banner {
  id: string;
  label: string;
  tone: 'destructive' | 'warning' | 'info';
}

function stepState(status: string, workflowStatus: string): TimelineEntry['state'] {
  if (status === 'completed') return 'completed';
  if (status === 'skipped') return 'skipped';
  if (status === 'in_progress') return workflowStatus === 'cancelled' ? 'upcoming' : 'current';
  return workflowStatus === 'completed' ? 'skipped' : 'upcoming';
}

/** The response of highest weight among those who answered, `commented` never deciding. */
export function decidingReviewer(reviewers: ProgressReviewer[]): ProgressReviewer | null {
  let best: ProgressReviewer | null = null;
  for (const r of reviewers) {
    if (!r.hasResponded || !isResponseStatus(r.responseStatus) || r.responseStatus === 'commented') continue;
    if (!best || WEIGHTS[r.responseStatus] > WEIGHTS[best.responseStatus as ResponseStatus]) best = r;
  }
  return best;
}

const isApprover = (r: ProgressReviewer) => r.isApprover !== false;

/** The timeline of a workflow: steps in order, each with its state, reviewers and outcome. */
export function timeline(progress: WorkflowProgress): { entries: TimelineEntry[]; banners: Banner[] } {
  const entries = [...progress.steps]
    .sort((a, b) => a.order - b.order)
    .map((s): TimelineEntry => {
      const state = stepState(s.status, progress.workflowStatus);
      const entry: TimelineEntry = {
        id: s.id,
        label: s.name,
        state,
        allowParallel: s.allowParallel,
        reviewers: s.reviewers.map((r) => ({
          id: r.organisationUserId,
          name: r.name || 'Unknown',
          organisation: r.organisationName,
          avatarUrl: r.avatarUrl,
          status: r.hasResponded && r.responseStatus ? r.responseStatus : 'pending',
          respondedAt: r.responseDate,
          comment: r.responseComments,
          files: r.responseAttachments ?? [],
          userId: r.userId,
        })),
      };
      if (state === 'completed') {
        const decider = decidingReviewer(s.reviewers);
        if (decider) {
          entry.completionStatus = responseLabel(decider.responseStatus);
          entry.completedBy = { name: decider.name || 'Unknown', organisation: decider.organisationName, avatarUrl: decider.avatarUrl, userId: decider.userId };
          if (decider.responseComments) entry.completionNote = decider.responseComments;
        }
        entry.completedAt = s.dateCompleted;
      }
      const approvers = s.reviewers.filter(isApprover);
      if (state === 'current' && s.allowParallel && approvers.length > 1)
        entry.sublabel = `${approvers.filter((r) => r.hasResponded).length} of ${approvers.length} responded`;
      return entry;
    });
  const banners: Banner[] = progress.workflowStatus === 'cancelled' ? [{ id: 'workflow-cancelled', label: 'Workflow cancelled', tone: 'destructive' }] : [];
  return { entries, banners };
}
