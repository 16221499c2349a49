import { describe, expect, it } from 'vitest';
import { classificationsFor, groupProgress, initialClassification, registerAmount, statusStyle, sumAmounts, type ContractStatus, type RegisterRow } from './contracts';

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
