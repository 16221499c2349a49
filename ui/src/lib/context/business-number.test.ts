import { describe, expect, it } from 'vitest';
import { businessNumberError, normaliseBusinessNumber, suggestMailPrefix } from './business-number';

describe('business numbers', () => {
  it.each([
    ['AU', '51 824 753 556', null],
    ['AU', '51-824.753 556', null],
    ['AU', '51 824 753 557', 'This is not a valid ABN'],
    ['AU', '5182475355', 'An ABN has 11 digits'],
    ['NZ', '9429041535196', null],
    ['NZ', '9429041535194', 'This is not a valid NZBN'],
    ['GB', 'sc123456', null],
    ['US', '1', 'Business number must be at least 3 characters'],
  ])('%s %s', (country, value, message) => expect(businessNumberError(country, value)).toBe(message));

  it('normalises blanks, hyphens and full stops away', () => {
    expect(normaliseBusinessNumber('AU', '51 824-753.556')).toBe('51824753556');
  });

  it('suggests a mail prefix', () => {
    expect(suggestMailPrefix('Acme Construction Group')).toBe('ACG');
    expect(suggestMailPrefix('Acme')).toBe('ACME');
  });
});
