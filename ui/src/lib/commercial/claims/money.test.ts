// The worked cases the service's tests read too (tests/fixtures/claims): page and service agree to the cent.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { toScaled, centsText } from '$lib/shared/schedule/decimal';
import {
  RetentionLedger,
  byClaimedToDate,
  byPercentage,
  byQuantity,
  byThisClaim,
  percentOf,
  quantityShown,
  type LineAmount,
  type LineClaim,
  type RetentionTerms
} from './money';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;
const fixture = (name: string): Json =>
  JSON.parse(readFileSync(new URL(`../../../../../tests/fixtures/claims/${name}`, import.meta.url), 'utf8'));

function scaled(text: string, places: number): bigint {
  const v = toScaled(text, places);
  if (v === null) throw new Error(`not a decimal: ${text}`);
  return v;
}
const money = (text: string) => scaled(text, 2);
const hundredths = (v: string | null | undefined) => (v === null || v === undefined ? null : scaled(v, 2));

function termsFrom(o: Json): RetentionTerms {
  return {
    basis: o.basis ?? null,
    variationBasis: o.variationBasis ?? null,
    rate: hundredths(o.rate),
    cap: hundredths(o.cap),
    variationRate: hundredths(o.variationRate),
    variationCap: hundredths(o.variationCap),
    tiers: (o.tiers ?? []).map((t: Json) => ({ threshold: money(t.threshold), rate: scaled(t.rate, 2) })),
    minApproval: scaled(o.minApproval, 2),
    initialRelease: scaled(o.initialRelease, 2)
  };
}

describe('retention', () => {
  const { cases } = fixture('retention-cases.json');
  it('has the worked cases', () => expect(cases.length).toBeGreaterThanOrEqual(10));
  for (const c of cases) {
    it(c.name, () => {
      const ledger = new RetentionLedger(termsFrom(c.terms), { works: money(c.contractWorks), approvedVariations: money(c.approvedVariations) });
      c.claims.forEach((claim: Json, index: number) => {
        const where = `claim ${index + 1}`;
        const lines: LineAmount[] = claim.lines.map((l: Json) => ({
          key: l.key,
          variation: l.variation === true,
          amount: money(l.assessed ?? l.claimed)
        }));
        const preview = ledger.preview(lines);
        const held = ledger.approve(lines);
        expect(preview, where).toEqual(held);
        expect(held.map(centsText), where).toEqual(claim.expect.lines);
        expect(centsText(held.reduce((a, b) => a + b, 0n)), where).toBe(claim.expect.total);
        if (claim.release) {
          const kind = claim.release === 'initial' ? 'initial' : 'balance';
          const amount = ledger.releaseAmount(kind);
          if (claim.expect.release === 'not triggered') expect(amount, where).toBeNull();
          else {
            expect(amount === null ? null : centsText(amount), where).toBe(claim.expect.release);
            ledger.recordRelease(kind, amount!);
          }
        }
        const info = ledger.releaseInfo();
        expect(centsText(info.available), where).toBe(claim.expect.held);
        expect(centsText(info.approvalPercentage), where).toBe(claim.expect.approvalPercentage);
      });
    });
  }
});

describe('claim line arithmetic', () => {
  const { cases } = fixture('arithmetic-cases.json');
  const table: [string, Json][] = cases.map((c: Json) => [JSON.stringify(c), c]);
  it.each(table)('%s', (_name, c) => {
    if (c.op === 'percentOf') return expect(centsText(percentOf(money(c.amount), scaled(c.percent, 2)))).toBe(c.expect);
    if (c.op === 'quantityShown') return expect(centsText(quantityShown(money(c.amount), scaled(c.rate, 4)))).toBe(c.expect);
    const line = { whenComplete: money(c.whenComplete), previouslyApproved: money(c.previouslyApproved) };
    const got: LineClaim =
      c.op === 'percentage'
        ? byPercentage(line, scaled(c.value, 2))
        : c.op === 'claimedToDate'
          ? byClaimedToDate(line, money(c.value))
          : c.op === 'thisClaim'
            ? byThisClaim(line, money(c.value))
            : byQuantity(line, scaled(c.value, 4), scaled(c.rate, 4), c.view === 'total');
    expect({
      claimedToDate: centsText(got.claimedToDate),
      currentClaim: centsText(got.currentClaim),
      percentageComplete: centsText(got.percentageComplete)
    }).toEqual(c.expect);
  });

  it('binary floating point would get the half cents wrong that these get right', () => {
    // The rounding these functions replace: floor(value × 100 + 0.5) / 100 on doubles.
    const floatRound = (v: number) => Math.floor(v * 100 + 0.5) / 100;
    expect(floatRound((20.1 * 5) / 100)).toBe(1.0);
    expect(centsText(percentOf(2010n, 500n))).toBe('1.01');
  });
});
