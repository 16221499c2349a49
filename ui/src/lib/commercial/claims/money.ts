// Claim money, exactly as the service computes it: amounts are integer cents (bigint), percentages
// hundredths of a percent point (5 % is 500n), quantities and rates ten-thousandths. Every result is
// the exact value rounded half up to the unit (towards positive infinity, also below zero), so 1.005
// becomes 1.01 and -1.005 becomes -1.00. Binary floating point never touches an amount.

export const HUNDRED_PERCENT = 10000n;

/** floor(n / d) for d > 0. */
function floorDiv(n: bigint, d: bigint): bigint {
  const q = n / d;
  return n % d !== 0n && n < 0n ? q - 1n : q;
}

/** n / d rounded half up, for d > 0. */
export function roundHalfUp(n: bigint, d: bigint): bigint {
  return floorDiv(2n * n + d, 2n * d);
}

/** amount × percent / 100 in cents. */
export function percentOf(cents: bigint, percent: bigint): bigint {
  return roundHalfUp(cents * percent, HUNDRED_PERCENT);
}

/** part / whole × 100 in hundredths; 0 when whole is not above 0. */
export function percentage(part: bigint, whole: bigint): bigint {
  return whole <= 0n ? 0n : roundHalfUp(part * HUNDRED_PERCENT, whole);
}

const max = (a: bigint, b: bigint) => (a > b ? a : b);
const min = (a: bigint, b: bigint) => (a < b ? a : b);

// ---- one claim line -------------------------------------------------------------------------

export interface LineValue {
  /** The line's full value. */
  whenComplete: bigint;
  /** Approved in earlier claims. */
  previouslyApproved: bigint;
}

export interface LineClaim {
  claimedToDate: bigint;
  currentClaim: bigint;
  percentageComplete: bigint;
}

function fromToDate(line: LineValue, toDate: bigint): LineClaim {
  return { claimedToDate: toDate, currentClaim: toDate - line.previouslyApproved, percentageComplete: percentage(toDate, line.whenComplete) };
}

/** Claimed by percentage complete (0 to 100). */
export function byPercentage(line: LineValue, percent: bigint): LineClaim {
  const p = min(max(percent, 0n), HUNDRED_PERCENT);
  const toDate = percentOf(line.whenComplete, p);
  return { claimedToDate: toDate, currentClaim: toDate - line.previouslyApproved, percentageComplete: p };
}

/** Claimed by the amount to date (never beyond the line's value; may be below what was approved). */
export function byClaimedToDate(line: LineValue, cents: bigint): LineClaim {
  let c = max(cents, 0n);
  if (line.whenComplete > 0n) c = min(c, line.whenComplete);
  return fromToDate(line, c);
}

/** Claimed by this claim's amount (never beyond what is left of the line). */
export function byThisClaim(line: LineValue, cents: bigint): LineClaim {
  let c = max(cents, 0n);
  if (line.whenComplete > 0n && line.previouslyApproved + c > line.whenComplete) c = max(0n, line.whenComplete - line.previouslyApproved);
  return fromToDate(line, line.previouslyApproved + c);
}

/** quantity × rate in cents. */
export function amountOfQuantity(quantity: bigint, rate: bigint): bigint {
  return roundHalfUp(quantity * rate, 1000000n);
}

/** Claimed by quantity: as this claim's amount, or (asTotal) as the amount to date. */
export function byQuantity(line: LineValue, quantity: bigint, rate: bigint, asTotal: boolean): LineClaim {
  const amount = amountOfQuantity(max(quantity, 0n), rate);
  return asTotal ? byClaimedToDate(line, amount) : byThisClaim(line, amount);
}

/** The quantity an amount stands for at a rate, in hundredths (0 without a rate). */
export function quantityShown(cents: bigint, rate: bigint): bigint {
  if (rate === 0n) return 0n;
  const n = cents * 10000n;
  return rate > 0n ? roundHalfUp(n, rate) : roundHalfUp(-n, -rate);
}

// ---- retention ------------------------------------------------------------------------------

export interface Tier {
  threshold: bigint;
  rate: bigint;
}

export interface RetentionTerms {
  basis: string | null;
  variationBasis: string | null;
  /** Hundredths: rates are percentages; a cap is a percentage (`percentage`) or cents (`max_value`). */
  rate: bigint | null;
  cap: bigint | null;
  variationRate: bigint | null;
  variationCap: bigint | null;
  tiers: Tier[];
  minApproval: bigint;
  initialRelease: bigint;
}

interface Rule {
  basis: string;
  rate: bigint;
  cap: bigint | null;
  tiers: Tier[];
}

/** The terms that apply to base or variation lines (variations follow the base without their own basis). */
function ruleFor(terms: RetentionTerms, variation: boolean): Rule {
  const own = variation && terms.variationBasis !== null;
  const cap = own ? terms.variationCap : terms.cap;
  return {
    basis: (own ? terms.variationBasis : terms.basis) ?? '',
    rate: (own ? terms.variationRate : terms.rate) ?? 0n,
    cap: cap !== null && cap > 0n ? cap : null,
    tiers: [...terms.tiers].sort((a, b) => (a.threshold < b.threshold ? -1 : a.threshold > b.threshold ? 1 : 0))
  };
}

/** Retention on a cumulative amount before any cap. */
export function uncappedRetention(rule: Rule, cumulative: bigint): bigint {
  if (cumulative <= 0n) return 0n;
  if (rule.basis === 'percentage' || rule.basis === 'max_value') return rule.rate > 0n ? percentOf(cumulative, rule.rate) : 0n;
  if (rule.basis !== 'tiered') return 0n;
  if (rule.tiers.length === 0) return rule.rate > 0n ? percentOf(cumulative, rule.rate) : 0n;
  let sum = 0n;
  for (let i = 0; i < rule.tiers.length; i++) {
    const tier = rule.tiers[i];
    if (cumulative <= tier.threshold) break;
    const next = i + 1 < rule.tiers.length && cumulative > rule.tiers[i + 1].threshold;
    sum += ((next ? rule.tiers[i + 1].threshold : cumulative) - tier.threshold) * tier.rate;
  }
  return max(0n, roundHalfUp(sum, HUNDRED_PERCENT));
}

function capAmount(rule: Rule, poolValue: bigint): bigint | null {
  if (rule.cap === null) return null;
  if (rule.basis === 'percentage') return percentOf(max(0n, poolValue), rule.cap);
  if (rule.basis === 'max_value') return rule.cap;
  return null;
}

export interface ContractValues {
  works: bigint;
  approvedVariations: bigint;
}

export interface LineAmount {
  key: string;
  variation: boolean;
  /** This claim's amount that counts: assessed, else claimed. */
  amount: bigint;
}

export type ReleaseKind = 'initial' | 'balance';

export interface ReleaseInfo {
  approvalPercentage: bigint;
  triggered: boolean;
  held: bigint;
  released: bigint;
  available: bigint;
  initialMade: boolean;
  initialAmount: bigint;
}

/**
 * The retention state of a contract after its approved claims, replayed in claim order. Each line
 * holds retention on its cumulative certified value less what it holds already, as far as its
 * pool's cap leaves room (works and variations are separate pools); a line certified below what was
 * approved before gives back what it no longer owes.
 */
export class RetentionLedger {
  private lines = new Map<string, { certified: bigint; held: bigint }>();
  private heldBase = 0n;
  private heldVariation = 0n;
  private released = 0n;
  private certifiedTotal = 0n;
  private initialMade = false;

  constructor(
    private readonly terms: RetentionTerms,
    private readonly values: ContractValues
  ) {}

  private run(lines: LineAmount[], keep: boolean): bigint[] {
    const base = ruleFor(this.terms, false);
    const variation = ruleFor(this.terms, true);
    const baseCap = capAmount(base, this.values.works);
    const variationCap = capAmount(variation, this.values.approvedVariations);
    const pools = { base: this.heldBase, variation: this.heldVariation };
    let certifiedTotal = this.certifiedTotal;
    const touched = new Map<string, { certified: bigint; held: bigint }>();
    const out: bigint[] = [];
    for (const line of lines) {
      let state = touched.get(line.key);
      if (!state) {
        state = { ...(this.lines.get(line.key) ?? { certified: 0n, held: 0n }) };
        touched.set(line.key, state);
      }
      const pool = line.variation ? 'variation' : 'base';
      const cap = line.variation ? variationCap : baseCap;
      const cumulative = state.certified + line.amount;
      let want = uncappedRetention(line.variation ? variation : base, cumulative) - state.held;
      if (want > 0n && cap !== null) want = min(want, max(0n, cap - pools[pool]));
      state.certified = cumulative;
      state.held += want;
      pools[pool] += want;
      certifiedTotal += line.amount;
      out.push(want);
    }
    if (keep) {
      for (const [key, state] of touched) this.lines.set(key, state);
      this.heldBase = pools.base;
      this.heldVariation = pools.variation;
      this.certifiedTotal = certifiedTotal;
    }
    return out;
  }

  /** This claim's retention per line, without changing the ledger. */
  preview(lines: LineAmount[]): bigint[] {
    return this.run(lines, false);
  }

  /** Records an approved claim; returns its retention per line. */
  approve(lines: LineAmount[]): bigint[] {
    return this.run(lines, true);
  }

  recordRelease(kind: ReleaseKind, amount: bigint): void {
    this.released += amount;
    if (kind === 'initial') this.initialMade = true;
  }

  releaseInfo(): ReleaseInfo {
    const total = this.values.works + this.values.approvedVariations;
    const approvalPercentage = percentage(this.certifiedTotal, total);
    const held = this.heldBase + this.heldVariation;
    const available = max(0n, held - this.released);
    return {
      approvalPercentage,
      triggered: total > 0n && approvalPercentage >= this.terms.minApproval,
      held,
      released: this.released,
      available,
      initialMade: this.initialMade,
      initialAmount: min(available, percentOf(held, this.terms.initialRelease))
    };
  }

  /** The release a claim may carry now; null when not triggered, nothing is left, or a second initial release. */
  releaseAmount(kind: ReleaseKind): bigint | null {
    const info = this.releaseInfo();
    if (!info.triggered || info.available <= 0n) return null;
    if (kind === 'initial') return info.initialMade ? null : info.initialAmount;
    return info.available;
  }

  previouslyApproved(key: string): bigint {
    return this.lines.get(key)?.certified ?? 0n;
  }
}
