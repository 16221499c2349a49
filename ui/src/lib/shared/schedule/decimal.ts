// Exact decimals for schedules: quantities and rates to four places as scaled integers, money as
// integer cents. Totals are never found by adding binary floating-point numbers.

export const QUANTITY_PLACES = 4;

/**
 * A decimal (text such as "1,234.50" is not accepted here; see parseCellNumber for spreadsheet
 * cells) as an integer scaled by 10^places; null for empty input or a value with more decimals.
 * A number is read back to the decimal it was written as.
 */
export function toScaled(value: number | string | null | undefined, places: number): bigint | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null;
    const scaled = value * 10 ** places;
    const rounded = Math.round(scaled);
    if (Math.abs(scaled - rounded) > 1e-6 * Math.max(1, Math.abs(scaled))) return null;
    return BigInt(rounded);
  }
  const text = value.trim();
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(text);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const fraction = (m[3] ?? '').replace(/0+$/, '');
  if (fraction.length > places) return null;
  const digits = BigInt((m[2] || '0') + fraction.padEnd(places, '0'));
  return m[1] === '-' ? -digits : digits;
}

/** quantity × rate in cents, halves rounded away from zero; null unless both are given. */
export function lineTotalCents(quantity: number | string | null | undefined, rate: number | string | null | undefined): bigint | null {
  const q = toScaled(quantity, QUANTITY_PLACES);
  const r = toScaled(rate, QUANTITY_PLACES);
  if (q === null || r === null) return null;
  const product = q * r; // eight decimals
  const negative = product < 0n;
  const magnitude = negative ? -product : product;
  const cents = (magnitude + 500000n) / 1000000n;
  return negative ? -cents : cents;
}

/** Money (number or decimal text with at most two decimals) as cents; null when empty or not money. */
export function toCents(value: number | string | null | undefined): bigint | null {
  return toScaled(value, 2);
}

/** Cents as decimal text with two decimals ("-12.05"). */
export function centsText(cents: bigint): string {
  const negative = cents < 0n;
  const magnitude = negative ? -cents : cents;
  const whole = magnitude / 100n;
  const fraction = (magnitude % 100n).toString().padStart(2, '0');
  return `${negative ? '-' : ''}${whole}.${fraction}`;
}

/** Cents with thousands separators and two decimals ("1,234.50"), as the editor's cells show them. */
export function centsDisplay(cents: bigint): string {
  const [whole, fraction] = centsText(cents).split('.');
  const negative = whole.startsWith('-');
  const digits = negative ? whole.slice(1) : whole;
  return `${negative ? '-' : ''}${digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',')}.${fraction}`;
}

/** A scaled integer as plain decimal text without trailing zeros ("12.5"). */
export function scaledText(value: bigint, places: number): string {
  const negative = value < 0n;
  const magnitude = negative ? -value : value;
  const scale = 10n ** BigInt(places);
  const fraction = (magnitude % scale).toString().padStart(places, '0').replace(/0+$/, '');
  return `${negative && magnitude !== 0n ? '-' : ''}${magnitude / scale}${fraction ? `.${fraction}` : ''}`;
}
