import { getCountryCallingCode, parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js';

export const DEFAULT_PHONE_COUNTRY: CountryCode = 'AU';

export type PhoneCheck =
  | { valid: false; reason: 'empty' | 'invalid' }
  | { valid: true; e164: string; national: string; international: string; country: string | undefined; isMobile: boolean };

const ALLOWED = /^[\d+\s\-().]*$/;
const DISALLOWED = /[^\d+\s\-().]/g;

/**
 * Checks a phone number as typed: empty after trimming gives `empty`; a character other than digits, `+`,
 * spaces, hyphens, parentheses and full stops, or a number that is not valid for its country, gives
 * `invalid`. A number without an international prefix is read as Australian.
 */
export function checkPhone(text: string, defaultCountry: CountryCode = DEFAULT_PHONE_COUNTRY): PhoneCheck {
  const trimmed = text.trim();
  if (!trimmed) return { valid: false, reason: 'empty' };
  if (!ALLOWED.test(trimmed)) return { valid: false, reason: 'invalid' };
  const parsed = parsePhoneNumberFromString(trimmed, defaultCountry);
  if (!parsed || !parsed.isValid()) return { valid: false, reason: 'invalid' };
  const type = parsed.getType();
  return {
    valid: true,
    e164: parsed.number,
    national: parsed.formatNational(),
    international: parsed.formatInternational(),
    country: parsed.country,
    isMobile: type === 'MOBILE' || type === 'FIXED_LINE_OR_MOBILE',
  };
}

/**
 * Removes every character a phone number cannot hold, and says where the caret goes: after the
 * characters kept in front of it.
 */
export function keepPhoneCharacters(text: string, caret: number): { text: string; caret: number } {
  return { text: text.replace(DISALLOWED, ''), caret: text.slice(0, caret).replace(DISALLOWED, '').length };
}

/** What the phone field holds for its text in a country: the E.164 form and validity, and the country a `+` number names. */
export function readPhoneField(text: string, country: CountryCode): { value: string | undefined; valid: boolean; country: CountryCode } {
  const trimmed = text.trim();
  if (!trimmed) return { value: undefined, valid: false, country };
  const parsed = parsePhoneNumberFromString(trimmed, country);
  const named = trimmed.startsWith('+') && parsed?.country ? parsed.country : country;
  if (!parsed) return { value: undefined, valid: false, country: named };
  return { value: parsed.number, valid: parsed.isValid(), country: named };
}

/** A stored number as the field shows it: its national format and its country, or the text as it stands. */
export function showPhone(value: string, fallback: CountryCode): { text: string; country: CountryCode } {
  const parsed = parsePhoneNumberFromString(value, fallback);
  if (!parsed) return { text: value, country: fallback };
  return { text: parsed.formatNational(), country: parsed.country ?? fallback };
}

/** "+61" for Australia; empty for a country without a dialling code. */
export function diallingCode(country: string): string {
  try {
    return `+${getCountryCallingCode(country as CountryCode)}`;
  } catch {
    return '';
  }
}
