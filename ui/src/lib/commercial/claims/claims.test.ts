import { describe, expect, it } from 'vitest';
import { amountPayable, claimTotals, paymentAmountError, periodText, previewLine, remainingOn, type ClaimLine, type PayableClaim } from './claims';

const payable = (over: Partial<PayableClaim> = {}): PayableClaim => ({
  id: 'c', claimNumber: 1, totalThisClaim: '7500.00', retentionHeld: '750.00', amountDue: '6750.00', paidSoFar: '0.00', ...over,
});

describe('payments', () => {
  it.each([
    ['6750.00', null, null],
    ['6750.01', null, 'Amount exceeds remaining balance of 6750.00.'],
    ['0', null, 'Amount must be greater than 0'],
    ['-5', null, 'Amount must be greater than 0'],
    ['12.345', null, 'Amount must be greater than 0'],
    ['abc', null, 'Amount must be greater than 0'],
    // Editing a payment of 750.00 frees its amount again.
    ['1500.00', '750.00', null],
    ['1500.01', '750.00', 'Amount exceeds remaining balance of 1500.00.'],
  ])('%s (editing %s) gives %s', (amount, editing, error) => {
    expect(paymentAmountError(amount, payable({ paidSoFar: editing ? '6000.00' : '0.00' }), editing)).toBe(error);
  });

  it('never leaves less than nothing to pay', () => {
    expect(remainingOn(payable({ paidSoFar: '7000.00' }))).toBe('0.00');
  });

  it.each([
    ['7500.15', '750.02', null, '6750.13'],
    ['7500.15', '750.02', '100.03', '6850.16'],
    ['-500.00', '-50.00', null, '-450.00'],
  ])('%s less %s retention plus %s released is %s', (total, retention, released, expected) => {
    expect(amountPayable(total, retention, released)).toBe(expected);
  });
});

describe('claim lines', () => {
  const line = { whenComplete: '1000.00', previouslyApproved: '400.00', currentClaim: '0.00', retentionHeld: '0.00' } as ClaimLine;
  it.each([
    ['600', { claimedToDate: 60000n, currentClaim: 20000n, percentageComplete: 6000n }],
    ['300', { claimedToDate: 30000n, currentClaim: -10000n, percentageComplete: 3000n }],
    ['1200', { claimedToDate: 100000n, currentClaim: 60000n, percentageComplete: 10000n }],
    ['', { claimedToDate: 0n, currentClaim: -40000n, percentageComplete: 0n }],
  ])('claimed to date %s previews %o', (typed, expected) => expect(previewLine(line, typed)).toEqual(expected));

  it('refuses text that is not money', () => expect(previewLine(line, '1.005')).toBeNull());

  it('adds many lines of a tenth of a cent-exact amount without drift', () => {
    const lines = Array.from({ length: 1000 }, () => ({ ...line, whenComplete: '0.10', previouslyApproved: '0.10', currentClaim: '0.10',
      assessedAmountThisClaim: null, retentionHeld: '0.01' }) as ClaimLine);
    expect(claimTotals(lines)).toEqual({ whenComplete: '100.00', previouslyApproved: '100.00', claimed: '100.00', thisClaim: '100.00', retention: '10.00' });
  });

  it('writes periods with two-digit days and short months', () => {
    expect(periodText('2026-01-05', '2026-02-04')).toBe('05 Jan 2026 → 04 Feb 2026');
  });
});
