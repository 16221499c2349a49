// Every address of the claims module and every call its pages make.
import type { ScheduleRow } from '$lib/shared/schedule/rows';
import { sendChange, sendForm } from '$lib/shared/send-change';

const enc = encodeURIComponent;
const projectData = (o: string, p: string, c: string) => `/api/project/${enc(o)}/${enc(p)}/contracts/${enc(c)}`;
const contractBase = (o: string, p: string, c: string) => `/api/contracts/${enc(o)}/${enc(p)}/${enc(c)}`;

/** What the pages load. */
export const pageAddresses = {
  claims: (o: string, p: string, c: string) => `${projectData(o, p, c)}/progressclaims`,
  claim: (o: string, p: string, c: string, id: string) => `${projectData(o, p, c)}/progressclaims/${enc(id)}`,
  variations: (o: string, p: string, c: string) => `${projectData(o, p, c)}/variations`,
  variation: (o: string, p: string, c: string, id: string) => `${projectData(o, p, c)}/variations/${enc(id)}`,
  payments: (o: string, p: string, c: string) => `${projectData(o, p, c)}/payments`,
};

/** The calls on a contract's claims. */
export function claimCalls(o: string, p: string, c: string) {
  const base = `${contractBase(o, p, c)}/progressclaims`;
  return {
    create: (periodStart: string, periodEnd: string, notes: string | null) =>
      sendForm('POST', base, { action: 'create', periodStart, periodEnd, notes }, (r) => r.message as string, 'Failed to create claim'),
    submit: (claimId: string) => sendChange('POST', base, { action: 'submit', claimId }, (r) => r.message as string, 'Failed to submit claim'),
    approve: (claimId: string) => sendChange('POST', base, { action: 'approve', claimId }, (r) => r.message as string, 'Failed to approve claim'),
    reopen: (claimId: string) => sendChange('POST', base, { action: 'reopen', claimId }, 'Claim returned to draft', 'Failed to reopen claim'),
    remove: (claimId: string) => sendChange('DELETE', `${base}/${enc(claimId)}`, undefined, (r) => r.message as string, 'Failed to delete claim'),
    saveLines: (claimId: string, updates: { lineId: string; claimedToDate: string }[]) =>
      sendForm('POST', `${base}/${enc(claimId)}/lines`, { updates }, 'Claim lines saved', 'Failed to save claim lines'),
    assess: (claimId: string, lineAssessments: { lineId: string; assessedAmountThisClaim: string; assessmentExplanation: string | null }[]) =>
      sendForm('POST', `${base}/${enc(claimId)}/assess`, { generalExplanation: 'Assessment completed', lineAssessments }, 'Assessment saved',
        'Failed to save assessment'),
    decide: (claimId: string, decision: 'approved' | 'rejected', comments: string | null) =>
      sendChange('POST', `${base}/${enc(claimId)}/workflow/approve`, { decision, comments }, (r) => r.message as string, 'Failed to process approval'),
    requestRelease: (claimId: string, releaseType: 'initial' | 'final') =>
      sendChange('POST', `${base}/${enc(claimId)}/retention-release`, { releaseType }, 'Retention release requested', 'Failed to request release'),
    cancelRelease: (claimId: string) =>
      sendChange('DELETE', `${base}/${enc(claimId)}/retention-release`, undefined, 'Retention release cancelled', 'Failed to cancel release'),
  };
}

/** The calls on a contract's variations. */
export function variationCalls(o: string, p: string, c: string) {
  const base = `${contractBase(o, p, c)}/variations`;
  return {
    create: (title: string, description: string | null) =>
      sendForm('POST', base, { action: 'create', title, description }, (r) => r.message as string, 'Failed to create variation'),
    act: (action: 'submit' | 'approve' | 'reopen', variationId: string, failure: string) =>
      sendChange('POST', base, { action, variationId }, (r) => r.message as string, failure),
    remove: (variationId: string) =>
      sendChange('DELETE', `${base}/${enc(variationId)}`, undefined, (r) => r.message as string, 'Failed to delete variation'),
    saveLines: (variationId: string, items: ScheduleRow[]) =>
      sendForm('POST', `${base}/${enc(variationId)}/lines`, { action: 'update-lines', items }, 'Variation lines saved', 'Failed to save variation lines'),
  };
}

/** The calls on a contract's payments. */
export function paymentCalls(o: string, p: string, c: string) {
  const base = `${contractBase(o, p, c)}/payments`;
  return {
    record: (fields: object) => sendForm('POST', base, fields, 'Payment recorded', 'Failed to record payment'),
    update: (id: string, fields: object) => sendForm('PATCH', `${base}/${enc(id)}`, fields, 'Payment updated', 'Failed to update payment'),
    remove: (id: string) => sendChange('DELETE', `${base}/${enc(id)}`, undefined, 'Payment deleted', 'Failed to delete payment'),
  };
}
