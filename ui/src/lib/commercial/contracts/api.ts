// Every address of the contracts module and every call its pages make.
import { apiFetch } from '$lib/api/client';
import { send, type Sent } from '$lib/api/send';
import { uploadFile } from '$lib/shared/files/upload';
import type { ScheduleRow } from '$lib/shared/schedule/rows';
import { sendChange, sendForm } from '$lib/shared/send-change';
import { toast } from '$lib/shared/toast';

const enc = encodeURIComponent;

const projectData = (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/contracts`;
const contractBase = (o: string, p: string, c: string) => `/api/contracts/${enc(o)}/${enc(p)}/${enc(c)}`;

/** What the pages load. */
export const pageAddresses = {
  register: (o: string, p: string) => `${projectData(o, p)}/register`,
  create: (o: string, p: string) => `${projectData(o, p)}/create`,
  details: (o: string, p: string, c: string) => `${projectData(o, p)}/${enc(c)}/contractdetails`,
  contacts: (o: string, p: string, c: string) => `${projectData(o, p)}/${enc(c)}/contacts`,
  compliance: (o: string, p: string, c: string) => `${projectData(o, p)}/${enc(c)}/compliance`,
  settings: (o: string, p: string, c: string) => `${projectData(o, p)}/${enc(c)}/settings`,
  approvals: (o: string, p: string) => `${projectData(o, p)}/workflows`,
  organisationTools: (o: string) => `/api/organisation/${enc(o)}/tools/contracts`,
  tools: (o: string, p: string) => `/api/project/${enc(o)}/${enc(p)}/tools/contract-templates`,
};

/** The project's contract settings: compliance document types switched on here, and retention defaults. */
export function toolCalls(o: string, p: string) {
  const org = `/api/organisation/${enc(o)}/tools/contracts`;
  const project = `/api/projects/${enc(p)}/contracts/settings`;
  return {
    createComplianceType: (fields: object) =>
      sendForm('POST', `${org}/compliance-types`, fields, 'Compliance document type created', 'Failed to create compliance document type'),
    deleteComplianceType: (id: string) =>
      sendChange('DELETE', `${org}/compliance-types/${enc(id)}`, undefined, 'Compliance document type deleted', 'Failed to delete compliance document type'),
    activateComplianceType: (id: string, isActive: boolean) =>
      sendChange('POST', `${project}/compliance-types/activate`, { entryId: id, isActive }, null, 'Failed to activate 1 compliance types'),
    saveProjectRetention: (fields: object) =>
      sendForm('POST', `${project}/retention-defaults`, fields, 'Retention defaults saved', 'Failed to save retention defaults'),
    saveOrganisationRetention: (fields: object) =>
      sendForm('POST', `${org}/retention-defaults`, fields, 'Retention defaults saved', 'Failed to save retention defaults'),
    resetProjectRetention: () =>
      sendChange('DELETE', `${project}/retention-defaults`, undefined, 'Reset to organisation defaults', 'No organisation defaults available'),
  };
}

/** The organisation's contract catalogues ("contract-types", "contract-statuses", "tax-rates", "compliance-types") and retention defaults. */
export function organisationToolCalls(o: string) {
  const org = `/api/organisation/${enc(o)}/tools/contracts`;
  return {
    create: (kind: string, fields: object, noun: string) => sendForm('POST', `${org}/${kind}`, fields, `${noun} created`, `Failed to create ${noun.toLowerCase()}`),
    remove: (kind: string, id: string, noun: string) =>
      sendChange('DELETE', `${org}/${kind}/${enc(id)}`, undefined, `${noun} deleted`, `Failed to delete ${noun.toLowerCase()}`),
    saveRetention: (fields: object) => sendForm('POST', `${org}/retention-defaults`, fields, 'Retention defaults saved', 'Failed to save retention defaults'),
  };
}

export type TemplateKind = 'claim' | 'execution' | 'variation';
const TEMPLATE_CHANGES: Record<TemplateKind, { action: string; field: string; message: string }> = {
  claim: { action: 'update-claim-workflow-template', field: 'claimWorkflowTemplateId', message: 'Progress claim workflow template updated' },
  execution: { action: 'update-execution-workflow-template', field: 'executionWorkflowTemplateId', message: 'Contract execution workflow template updated' },
  variation: { action: 'update-variation-workflow-template', field: 'variationWorkflowTemplateId', message: 'Variation workflow template updated' },
};

/** The people of an organisation taking part in the project (for a contract's contacts); none when it fails. */
export async function organisationPeople(o: string, p: string, organisationId: string): Promise<{ id: string; name: string; email: string }[]> {
  try {
    const res = await apiFetch(`${projectData(o, p)}/organisation-users?organisationId=${enc(organisationId)}`);
    return res.ok ? (((await res.json()).users as { id: string; name: string; email: string }[]) ?? []) : [];
  } catch {
    return [];
  }
}

/** The host's changes to a contract after creation, each an action posted to its settings. */
export function settingsCalls(o: string, p: string, c: string) {
  const path = `${contractBase(o, p, c)}/settings`;
  return {
    addContact: (organisationUserId: string) =>
      sendChange('POST', path, { action: 'add-contact', organisationUserId }, 'Contact added', 'Failed to add contact'),
    removeContact: (contactId: string) =>
      sendChange('POST', path, { action: 'remove-contact', contactId }, 'Contact removed', 'Failed to remove contact'),
    addCompliance: (complianceTypeId: string) =>
      sendChange('POST', path, { action: 'add-compliance', complianceTypeId }, 'Compliance requirement added', 'Failed to add compliance requirement'),
    removeCompliance: (requirementId: string) =>
      sendChange('POST', path, { action: 'remove-compliance', requirementId }, 'Compliance requirement removed', 'Failed to remove compliance requirement'),
    updateDetails: (fields: object) =>
      sendForm('POST', path, { action: 'update-details', ...fields }, 'Contract details updated', 'Failed to update contract details'),
    updateDates: (dates: object) =>
      sendForm('POST', path, { action: 'update-dates', ...dates }, 'Contract dates updated', 'Failed to update contract dates'),
    updateRetention: (retention: object) =>
      sendForm('POST', path, { action: 'update-retention', ...retention }, 'Retention configuration updated', 'Failed to update retention configuration'),
    updateFlag: (flag: string, value: boolean) =>
      sendChange('POST', path, { action: 'update-flags', flag, value }, 'Contract settings updated', 'Failed to update setting'),
    updateTemplate: (kind: TemplateKind, templateId: string | null) => {
      const t = TEMPLATE_CHANGES[kind];
      return sendChange('POST', path, { action: t.action, [t.field]: templateId }, t.message, 'Failed to update workflow template');
    },
    updatePolicy: (policyId: string, field: string, value: boolean) =>
      sendChange('POST', path, { action: 'update-policy', policyId, field, value }, 'Access policy updated', 'Failed to update policy'),
    deleteContract: () => sendChange('POST', path, { action: 'delete-contract' }, 'Contract deleted successfully', 'Failed to delete contract'),
  };
}

export interface SuppliedDocument {
  requirementId: string;
  reference: string;
  expiryDate: string;
  notes: string;
}

/** The compliance register of a contract: files supplied against its requirements. */
export function complianceCalls(o: string, p: string, c: string) {
  const path = `${contractBase(o, p, c)}/compliance-documents`;
  return {
    /** Stores the file under the project's contracts folder, then enters it in the register. */
    supply: async (file: File, fields: SuppliedDocument) => {
      let documentId: string;
      try {
        documentId = (await uploadFile(file, `projects/${p}/contracts/`, { organisationId: o, projectId: p })).documentId;
      } catch (e) {
        toast.error(`Failed to upload ${file.name}: ${e instanceof Error && e.message ? e.message : 'Upload failed'}`);
        return null;
      }
      return sendChange('POST', path, {
        requirementId: fields.requirementId,
        documentId,
        reference: fields.reference.trim() || null,
        expiryDate: fields.expiryDate || null,
        notes: fields.notes.trim() || null,
      }, 'Compliance document added', 'Failed to add compliance document');
    },
    remove: (documentId: string) =>
      sendChange('DELETE', `${path}?documentId=${enc(documentId)}`, undefined, 'Compliance document removed', 'Failed to remove compliance document'),
    verify: (complianceDocumentId: string, verified: boolean) =>
      sendChange('POST', `${path}/verify`, { complianceDocumentId, verified },
        verified ? 'Compliance document verified' : 'Compliance document unverified', 'Failed to update compliance document'),
  };
}

export function createContract(projectId: string, body: object): Promise<Sent> {
  return send('POST', `/api/projects/${enc(projectId)}/contracts`, body);
}

export function deleteContract(o: string, p: string, c: string): Promise<Sent> {
  return send('DELETE', contractBase(o, p, c));
}

/** Saves the whole schedule; the reply carries the stored items and the contract's total. */
export function saveSchedule(o: string, p: string, c: string, items: ScheduleRow[]): Promise<Sent> {
  return send('POST', `${contractBase(o, p, c)}/contractdetails`, { action: 'update-schedule', items });
}

/** The schedule's revisions: a draft made from the latest revision, published or thrown away. */
export function revisionCalls(o: string, p: string, c: string) {
  const path = `${contractBase(o, p, c)}/contractdetails`;
  return {
    createDraft: () => sendChange('POST', path, { action: 'create-draft' }, 'Draft created', 'Failed to create draft'),
    publish: () => sendChange('POST', path, { action: 'publish-revision' }, (reply) => String(reply.message ?? 'Revision published'), 'Failed to publish revision'),
    deleteDraft: () => sendChange('POST', path, { action: 'delete-draft' }, 'Draft deleted', 'Failed to delete draft'),
  };
}

/** Switches the organisation's contract types, statuses and tax rates on for the project. */
export function activateSettings(projectId: string): Promise<Sent> {
  return send('POST', `/api/projects/${enc(projectId)}/activate-templates/contracts`, {});
}

/** Makes the standard contract types and statuses (and tax rates) and switches them on. */
export function createDefaultSettings(projectId: string): Promise<Sent[]> {
  return Promise.all(
    ['contract-types', 'contract-statuses', 'tax-rates', 'compliance-types'].map((kind) =>
      send('POST', `/api/projects/${enc(projectId)}/contracts/templates/${kind}/defaults`, {}),
    ),
  );
}

/** An approver's decision on the step of a contract's execution workflow in progress. */
export function decideStep(
  o: string, p: string, c: string,
  decision: { action: 'approved' | 'rejected'; stepId: string; comments: string; revertToStep: string | null },
): Promise<Sent | null> {
  const body: Record<string, unknown> = { action: decision.action, stepId: decision.stepId };
  if (decision.comments.trim()) body.comments = decision.comments.trim();
  if (decision.action === 'rejected' && decision.revertToStep) body.revertToStep = decision.revertToStep;
  return sendChange('POST', `${contractBase(o, p, c)}/workflow`, body,
    (reply) => String(reply.message ?? (decision.action === 'approved' ? 'Step approved successfully' : 'Workflow decision recorded')),
    'Failed to process decision');
}
