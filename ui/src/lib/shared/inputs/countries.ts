import iso from 'iso-3166-2';

/** A country of ISO 3166-1 (two-letter code, English short name). */
export interface Country {
  code: string;
  name: string;
}

/** A subdivision of ISO 3166-2 ("AU-NSW", "New South Wales", "State"). */
export interface Subdivision {
  code: string;
  name: string;
  type: string;
}

type IsoData = Record<string, { name: string; sub: Record<string, { name: string; type: string }> }>;
const DATA: IsoData = iso.data;

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

export const COUNTRIES: readonly Country[] = Object.entries(DATA)
  .map(([code, c]) => ({ code, name: c.name }))
  .sort(byName);

/** The subdivisions of a country sorted by name; none for an unknown code. */
export function subdivisionsOf(countryCode: string | null | undefined): Subdivision[] {
  const country = countryCode ? DATA[countryCode.toUpperCase()] : undefined;
  if (!country) return [];
  // A country without subdivisions is listed with itself as its only entry ("AQ-AQ").
  const self = `${countryCode!.toUpperCase()}-${countryCode!.toUpperCase()}`;
  return Object.entries(country.sub)
    .filter(([code]) => code !== self)
    .map(([code, s]) => ({ code, name: s.name, type: s.type }))
    .sort(byName);
}

/** The country whose name equals the value without regard to case, or whose code equals it in upper case. */
export function findCountry(value: string | null | undefined): Country | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  const lower = text.toLowerCase();
  const upper = text.toUpperCase();
  return COUNTRIES.find((c) => c.name.toLowerCase() === lower || c.code === upper);
}

/** The subdivision matching a value by name (without regard to case), by full code, or by the part of the code after the hyphen. */
export function findSubdivision(countryCode: string | null | undefined, value: string | null | undefined): Subdivision | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  const lower = text.toLowerCase();
  const upper = text.toUpperCase();
  return subdivisionsOf(countryCode).find(
    (s) => s.name.toLowerCase() === lower || s.code === upper || s.code.slice(s.code.indexOf('-') + 1) === upper,
  );
}

/** The flag of a two-letter code as regional indicator symbols. */
export function flagOf(code: string): string {
  return String.fromCodePoint(...[...code.toUpperCase()].map((ch) => 0x1f1e6 + ch.charCodeAt(0) - 65));
}
