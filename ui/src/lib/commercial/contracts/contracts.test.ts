import { describe, expect, it } from 'vitest';
import { classificationsFor, executionStatusLabel, queueTab, revertChoices, stepText, expiryState, expiryText, groupProgress, requirementState, retentionBody, retentionErrors, retentionStart, type ComplianceRequirement, initialClassification, registerAmount, statusStyle, sumAmounts, type ContractStatus, type RegisterRow } from './contracts';

const row = (classification: 'cost' | 'revenue', total: string | number, approved: string | number = 0): RegisterRow => ({
  id: `${classification}-${total}`, contractNumber: 'SC-001', contractName: 'x', contractClassification: classification,
  contractType: { id: 't', name: 'Subcontract', prefix: 'SC' }, contractStatus: { id: 's', name: 'Draft', style: 'secondary' },
  contractedOrganisation: { id: 'o', name: 'Org', logoUrl: null }, totalScheduleOfValues: total, approvedAmount: approved,
  progressPercentage: 0, claimsCount: 0, contractCurrency: 'AUD',
});

describe('the contracts register', () => {
  it.each([
    ['the host sees both and starts on cost', [row('revenue', 1)], true, ['cost', 'revenue'], 'cost'],
    ['another viewer with only revenue contracts gets no switch and starts on revenue', [row('revenue', 1)], false, ['revenue'], 'revenue'],
    ['another viewer with both sees both and starts on the first row', [row('revenue', 1), row('cost', 2)], false, ['cost', 'revenue'], 'revenue'],
    ['another viewer with none starts on cost', [], false, [], 'cost'],
  ] as const)('%s', (_name, rows, isHost, choices, initial) => {
    expect(classificationsFor([...rows], isHost)).toEqual(choices);
    expect(initialClassification([...rows], isHost)).toBe(initial);
  });

  it.each([
    ['all totals 0 give 0', [row('cost', 0), row('cost', '0.00')], 0],
    ['approved over total, to two places', [row('cost', '300.00', '100.00'), row('cost', 600, '200')], 33.33],
    ['decimal text and numbers add exactly', [row('cost', '0.10', '0.10'), row('cost', '0.20', '0.20')], 100],
  ])('group progress: %s', (_name, rows, expected) => {
    expect(groupProgress(rows)).toBe(expected);
  });

  it('sums amounts in cents and formats them without decimals', () => {
    expect(sumAmounts(['0.10', 0.2, '1234.56', null])).toBe('1234.86');
    expect(registerAmount('1234.56')).toBe('$1,235');
    expect(registerAmount(null)).toBe('- -');
    expect(registerAmount('abc')).toBe('- -');
  });

  it('colours a status by the style of the status of the same name, default otherwise', () => {
    const statuses: ContractStatus[] = [{ id: '1', name: 'Executed', contractStatusStyle: 'success', description: null }];
    expect(statusStyle('Executed', statuses)).toBe('success');
    expect(statusStyle('Unknown', statuses)).toBe('default');
  });
});

describe('the compliance register', () => {
  it.each([
    ['no date', null, 'none', 'No expiry'],
    ['a date past', '2026-12-14', 'expired', 'Expired 2 days ago'],
    ['yesterday', '2026-12-15', 'expired', 'Expired 1 day ago'],
    ['today', '2026-12-16', 'expiring', 'Expires today'],
    ['across a month end', '2027-01-03', 'expiring', 'Expires in 18 days'],
    ['the last day of the warning', '2027-01-15', 'expiring', 'Expires in 30 days'],
    ['past the warning', '2027-01-16', 'current', 'Current'],
  ] as const)('%s', (_name, date, state, text) => {
    const e = expiryState(date, '2026-12-16');
    expect(e.state).toBe(state);
    expect(expiryText(e)).toBe(text);
  });

  const requirement = (isRequired: boolean, docs: [string | null, string | null][]): ComplianceRequirement => ({
    id: 'r', complianceDocumentTypeId: 't', isRequired, name: 'Public Liability Insurance', description: null, category: 'insurance',
    frequency: 'once', documents: docs.map(([expiryDate, verifiedAt], i) => ({
      id: `d${i}`, requirementId: 'r', fileName: 'f.pdf', fileSize: 1, storageKey: 'k', contentType: 'application/pdf', reference: null,
      expiryDate, notes: null, uploadedAt: '2026-12-01T00:00:00Z', uploadedBy: { name: 'Dana', email: null }, verifiedAt,
    })),
  });
  it.each([
    ['a required document not supplied', requirement(true, []), 'Missing', 'destructive'],
    ['an optional document not supplied', requirement(false, []), 'Missing', 'secondary'],
    ['the latest expired, an older one current', requirement(true, [['2026-11-30', null], ['2027-06-30', '2026-10-01']]), 'Expired', 'destructive'],
    ['the latest expiring soon though verified', requirement(true, [['2026-12-20', '2026-12-01']]), 'Expiring soon', 'warning'],
    ['current and verified', requirement(true, [['2027-12-20', '2026-12-01']]), 'Verified', 'success'],
    ['current, not verified', requirement(true, [[null, null]]), 'Supplied', 'secondary'],
  ] as const)('%s', (_name, r, label, style) => {
    expect(requirementState(r, '2026-12-16')).toEqual({ label, style });
  });
});

describe('retention terms', () => {
  it('start from the defaults given, else the usual terms', () => {
    expect(retentionStart(null)).toMatchObject({ retentionBasis: 'percentage', retentionMaxValue: '5', retentionInitialRate: '10',
      retentionVariationBasis: '', retentionReleaseTriggerMinApproval: '90', retentionReleaseTriggerInitialReleaseAmount: '50' });
    expect(retentionStart({ retentionBasis: 'max_value', retentionMaxValue: '25000.00', retentionInitialRate: '5.00',
      retentionVariationBasis: null, retentionReleaseTriggerMinApproval: '100.00' })).toMatchObject({
      retentionBasis: 'max_value', retentionMaxValue: '25000.00', retentionInitialRate: '5.00', retentionVariationBasis: '',
      retentionReleaseTriggerMinApproval: '100.00', retentionReleaseTriggerInitialReleaseAmount: '50' });
  });

  it.each([
    ['retentionMaxValue', '-1', 'Max retention value must be positive'],
    ['retentionMaxValue', 'five', 'Max retention value must be positive'],
    ['retentionInitialRate', '100.5', 'Initial retention rate must be between 0 and 100'],
    ['retentionVariationMaxValue', '-0.01', 'Variation max retention value must be positive'],
    ['retentionVariationInitialRate', '101', 'Variation initial rate must be between 0 and 100'],
    ['retentionReleaseTriggerMinApproval', '-5', 'Min approval percentage must be between 0 and 100'],
    ['retentionReleaseTriggerInitialReleaseAmount', '1e2', 'Initial release amount must be between 0 and 100'],
  ] as const)('%s %s is refused', (key, typed, message) => {
    const fields = { ...retentionStart(null), [key]: typed };
    expect(retentionErrors(fields)).toEqual({ [key]: message });
  });

  it('accept the bounds and empty fields', () => {
    expect(retentionErrors({ ...retentionStart(null), retentionInitialRate: '100', retentionMaxValue: '', retentionReleaseTriggerMinApproval: '0' })).toEqual({});
  });

  it('send a bank guarantee without a rate or max value, and empty fields as null', () => {
    const body = retentionBody({ ...retentionStart(null), retentionBasis: 'bank_guarantee', retentionVariationMaxValue: ' ' });
    expect(body).toMatchObject({ retentionBasis: 'bank_guarantee', retentionMaxValue: null, retentionInitialRate: null,
      retentionVariationBasis: null, retentionVariationMaxValue: null, retentionReleaseTriggerMinApproval: '90' });
  });
});

describe('execution approval', () => {
  const step = (id: string, order: number, name: string) => ({ id, name, order, status: 'pending', allowParallel: false, dateCompleted: null, reviewers: [] });
  const workflow = { workflowId: 'w', workflowStatus: 'in_progress', steps: [step('c', 3, 'Director'), step('a', 1, 'Engineer'), step('b', 2, 'Manager')] };

  it.each([
    ['c', [{ value: 'a', label: 'Step 1: Engineer' }, { value: 'b', label: 'Step 2: Manager' }]],
    ['b', [{ value: 'a', label: 'Step 1: Engineer' }]],
    ['a', []],
    ['unknown', []],
  ])('a rejection of step %s may go back only to the steps before it', (current, expected) => {
    expect(revertChoices(workflow, current)).toEqual(expected);
  });

  it.each([
    ['contracts', 'contracts'], ['variations', 'variations'], ['claims', 'claims'], ['other', 'claims'], [null, 'claims'],
  ] as const)('the queue tab in the address %s opens %s', (value, tab) => {
    expect(queueTab(value)).toBe(tab);
  });

  it('names the current step of a queued workflow, "Unknown" when it has no name', () => {
    expect(stepText({ currentStepOrder: 2, currentStepName: 'Manager', totalSteps: 3, participants: [] })).toBe('Step 2 of 3: Manager');
    expect(stepText({ currentStepOrder: 1, currentStepName: '', totalSteps: 1, participants: [] })).toBe('Step 1 of 1: Unknown');
    expect(executionStatusLabel('pending_approval')).toBe('Pending Approval');
    expect(executionStatusLabel('on_hold')).toBe('on_hold');
  });
});
