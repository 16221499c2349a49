import { afterEach, describe, expect, it, vi } from 'vitest';
import { CURRENCIES, formatMoney } from './money';

afterEach(() => vi.restoreAllMocks());

describe('money text', () => {
  it('offers the fourteen currencies with their labels', () => {
    expect(CURRENCIES.map((c) => c.label)).toEqual([
      'AUD - Australian Dollar',
      'USD - US Dollar',
      'EUR - Euro',
      'GBP - British Pound',
      'JPY - Japanese Yen',
      'INR - Indian Rupee',
      'KRW - Korean Won',
      'RUB - Russian Ruble',
      'THB - Thai Baht',
      'VND - Vietnamese Dong',
      'TRY - Turkish Lira',
      'CAD - Canadian Dollar',
      'NZD - New Zealand Dollar',
      'SGD - Singapore Dollar',
    ]);
  });

  it.each([
    ['a number in AUD', 1234.5, 'AUD', true, '$1,234.50'],
    ['decimal text', '98765.432', 'AUD', true, '$98,765.43'],
    ['no currency means AUD', 10, null, true, '$10.00'],
    ['a negative amount keeps its minus sign', -1234.5, 'AUD', true, '-$1,234.50'],
    ['zero', 0, 'AUD', true, '$0.00'],
    ['another currency by its code', 1234.5, 'USD', true, 'USD 1,234.50'],
    ['yen also with two decimals', 1000, 'JPY', true, 'JPY 1,000.00'],
    ['the no-decimals variant rounds', 1234.5, 'AUD', false, '$1,235'],
    ['the no-decimals variant of a negative amount', '-99.4', 'EUR', false, '-EUR 99'],
    ['empty text', '', 'AUD', true, ''],
    ['blank text', '   ', 'AUD', true, ''],
    ['null', null, 'AUD', true, ''],
    ['undefined', undefined, 'AUD', true, ''],
  ])('%s', (_, amount, currency, decimals, expected) => {
    // Intl may use a narrow no-break space between code and digits; compare with plain spaces.
    expect(formatMoney(amount, currency, { decimals }).replace(/\u00a0/g, ' ')).toBe(expected);
  });

  it('formats an unknown code as AUD with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(formatMoney(5, 'XYZ')).toBe('$5.00');
    expect(warn).toHaveBeenCalledWith('Invalid currency code: XYZ, falling back to AUD');
  });

  it.each([
    ['AUD', 12.5, '$ 12.50'],
    ['EUR', -3, '€ -3.00'],
    ['GBP', 7, '£ 7.00'],
    ['NZD', 1, '$ 1.00'],
  ])('falls back to the %s symbol, a space and the digits when formatting fails', (code, amount, expected) => {
    vi.spyOn(Intl, 'NumberFormat').mockImplementation(() => {
      throw new RangeError('formatting unavailable');
    });
    expect(formatMoney(amount, code)).toBe(expected);
  });

  it('shows text that is not an amount after the symbol', () => {
    expect(formatMoney('abc', 'AUD')).toBe('$ abc');
  });
});
