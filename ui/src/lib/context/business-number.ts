// Business identifiers by country: the label, placeholder and format check made before the number
// is looked up with the service.

export interface BusinessNumberRule {
  label: string;
  placeholder: string;
}

const RULES: Record<string, BusinessNumberRule> = {
  AU: { label: 'ABN', placeholder: '12 345 678 901' },
  GB: { label: 'Company Number', placeholder: '01234567 or SC123456' },
  NZ: { label: 'NZBN', placeholder: '9429 000 000 000' },
};

export function businessNumberRule(country: string): BusinessNumberRule {
  return RULES[country.toUpperCase()] ?? { label: 'Business Number', placeholder: 'Business number...' };
}

/** Blanks, hyphens and full stops removed (upper-cased for company numbers). */
export function normaliseBusinessNumber(country: string, value: string): string {
  const digits = value.replace(/[\s.-]/g, '');
  return country.toUpperCase() === 'GB' ? digits.toUpperCase() : digits;
}

function abnValid(d: string): boolean {
  const weights = [10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19];
  const sum = weights.reduce((acc, w, i) => acc + (Number(d[i]) - (i === 0 ? 1 : 0)) * w, 0);
  return sum % 89 === 0;
}

function gs1Valid(d: string): boolean {
  const n = d.length;
  let sum = 0;
  for (let i = 0; i < n - 1; i++) sum += Number(d[i]) * ((n - 1 - i) % 2 === 1 ? 3 : 1);
  return (10 - (sum % 10)) % 10 === Number(d[n - 1]);
}

/** The message for a number that does not fit the country's format, or null. */
export function businessNumberError(country: string, value: string): string | null {
  const n = normaliseBusinessNumber(country, value);
  switch (country.toUpperCase()) {
    case 'AU':
      if (!/^\d{11}$/.test(n)) return 'An ABN has 11 digits';
      return abnValid(n) ? null : 'This is not a valid ABN';
    case 'NZ':
      if (!/^\d{13}$/.test(n)) return 'An NZBN has 13 digits';
      return gs1Valid(n) ? null : 'This is not a valid NZBN';
    case 'GB':
      return /^[A-Z0-9]{8}$/.test(n) ? null : 'A company number has 8 letters or digits';
    default:
      if (n.length < 3) return 'Business number must be at least 3 characters';
      if (n.length >= 50) return 'Business number must be less than 50 characters';
      return null;
  }
}

/** A mail prefix suggested from a name: the upper-case initials, or the first letters of a single word. */
export function suggestMailPrefix(name: string): string {
  const words = name.toUpperCase().replace(/[^A-Z0-9 ]/g, ' ').split(/\s+/).filter(Boolean);
  if (words.length === 0) return '';
  if (words.length === 1) return words[0].slice(0, 4);
  return words.map((w) => w[0]).join('').slice(0, 6);
}
