import iso from 'iso-3166-2';

// Countries (ISO 3166-1) and their subdivisions (ISO 3166-2) for postal addresses.

interface IsoData {
  data: Record<string, { name: string; sub: Record<string, { type: string; name: string }> }>;
}
const DATA = (iso as unknown as IsoData).data;

export const COUNTRIES: { code: string; name: string }[] = Object.entries(DATA)
  .map(([code, c]) => ({ code, name: c.name }))
  .sort((a, b) => a.name.localeCompare(b.name));

export function subdivisions(countryCode: string): { code: string; name: string }[] {
  const sub = DATA[countryCode.toUpperCase()]?.sub ?? {};
  return Object.entries(sub)
    .map(([code, s]) => ({ code, name: s.name }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

export function countryName(code: string): string {
  return DATA[code.toUpperCase()]?.name ?? code;
}
