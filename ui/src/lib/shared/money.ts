/** Currencies an organisation or record may use, with their labels. */
export const CURRENCIES = [
  { code: 'AUD', label: 'AUD - Australian Dollar', symbol: '$' },
  { code: 'USD', label: 'USD - US Dollar', symbol: '$' },
  { code: 'EUR', label: 'EUR - Euro', symbol: '€' },
  { code: 'GBP', label: 'GBP - British Pound', symbol: '£' },
  { code: 'JPY', label: 'JPY - Japanese Yen', symbol: '¥' },
  { code: 'INR', label: 'INR - Indian Rupee', symbol: '₹' },
  { code: 'KRW', label: 'KRW - Korean Won', symbol: '₩' },
  { code: 'RUB', label: 'RUB - Russian Ruble', symbol: '₽' },
  { code: 'THB', label: 'THB - Thai Baht', symbol: '฿' },
  { code: 'VND', label: 'VND - Vietnamese Dong', symbol: '₫' },
  { code: 'TRY', label: 'TRY - Turkish Lira', symbol: '₺' },
  { code: 'CAD', label: 'CAD - Canadian Dollar', symbol: '$' },
  { code: 'NZD', label: 'NZD - New Zealand Dollar', symbol: '$' },
  { code: 'SGD', label: 'SGD - Singapore Dollar', symbol: '$' },
] as const;

export type CurrencyCode = (typeof CURRENCIES)[number]['code'];
export const DEFAULT_CURRENCY: CurrencyCode = 'AUD';

const BY_CODE = new Map<string, (typeof CURRENCIES)[number]>(CURRENCIES.map((c) => [c.code, c]));

export function isCurrencyCode(code: unknown): code is CurrencyCode {
  return typeof code === 'string' && BY_CODE.has(code);
}

/** The record's currency, AUD when it has none; an unknown code falls back to AUD with a warning. */
export function currencyOrDefault(code: string | null | undefined): CurrencyCode {
  if (!code) return DEFAULT_CURRENCY;
  if (isCurrencyCode(code)) return code;
  console.warn(`Invalid currency code: ${code}, falling back to AUD`);
  return DEFAULT_CURRENCY;
}

export function currencySymbol(code: string | null | undefined): string {
  return (code && BY_CODE.get(code)?.symbol) || '$';
}

export type MoneyInput = number | string | null | undefined;

export interface MoneyOptions {
  /** Registers and budget tables show whole amounts. */
  decimals?: boolean;
}

// Making a number format is far slower than using one: a table of thousands of amounts shares them,
// as long as the same number formatting is in place (one put in its place later makes its own).
const formats = new Map<string, Intl.NumberFormat>();
let formatsMadeBy: typeof Intl.NumberFormat | null = null;

function moneyFormat(currency: CurrencyCode, digits: number): Intl.NumberFormat {
  if (formatsMadeBy !== Intl.NumberFormat) {
    formats.clear();
    formatsMadeBy = Intl.NumberFormat;
  }
  const key = `${currency}:${digits}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat('en-AU', {
      style: 'currency',
      currency,
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
    });
    formats.set(key, format);
  }
  return format;
}

/**
 * Money text in Australian English with exactly two decimals (or none) in the given currency.
 * Empty input gives empty text; a negative amount keeps its minus sign.
 */
export function formatMoney(amount: MoneyInput, currency?: string | null, { decimals = true }: MoneyOptions = {}): string {
  if (amount === null || amount === undefined || (typeof amount === 'string' && amount.trim() === '')) return '';
  const code = currencyOrDefault(currency);
  const digits = decimals ? 2 : 0;
  const value = typeof amount === 'number' ? amount : Number(amount.trim());
  try {
    if (!Number.isFinite(value)) throw new RangeError(`not an amount: ${amount}`);
    return moneyFormat(code, digits).format(value);
  } catch {
    const text = Number.isFinite(value) ? value.toFixed(digits) : String(amount);
    return `${currencySymbol(code)} ${text}`;
  }
}
