// The time zones offered for one's own preferences: city, zone, fixed offset label (standard time) and group.

export interface TimeZoneChoice {
  city: string;
  zone: string;
  offset: string;
  group: string;
}

const zones = (group: string, rows: [city: string, zone: string, offset: string][]): TimeZoneChoice[] =>
  rows.map(([city, zone, offset]) => ({ city, zone, offset, group }));

export const TIME_ZONES: TimeZoneChoice[] = [
  ...zones('Americas', [
    ['Honolulu', 'Pacific/Honolulu', 'GMT-10'],
    ['Anchorage', 'America/Anchorage', 'GMT-9'],
    ['Los Angeles', 'America/Los_Angeles', 'GMT-8'],
    ['Vancouver', 'America/Vancouver', 'GMT-8'],
    ['Phoenix', 'America/Phoenix', 'GMT-7'],
    ['Denver', 'America/Denver', 'GMT-7'],
    ['Chicago', 'America/Chicago', 'GMT-6'],
    ['Mexico City', 'America/Mexico_City', 'GMT-6'],
    ['New York', 'America/New_York', 'GMT-5'],
    ['Toronto', 'America/Toronto', 'GMT-5'],
    ['Bogota', 'America/Bogota', 'GMT-5'],
    ['Lima', 'America/Lima', 'GMT-5'],
    ['Santiago', 'America/Santiago', 'GMT-4'],
    ['Caracas', 'America/Caracas', 'GMT-4'],
    ['Halifax', 'America/Halifax', 'GMT-4'],
    ['Sao Paulo', 'America/Sao_Paulo', 'GMT-3'],
    ['Buenos Aires', 'America/Argentina/Buenos_Aires', 'GMT-3'],
  ]),
  ...zones('Europe', [
    ['London', 'Europe/London', 'GMT+0'],
    ['Dublin', 'Europe/Dublin', 'GMT+0'],
    ['Lisbon', 'Europe/Lisbon', 'GMT+0'],
    ['Paris', 'Europe/Paris', 'GMT+1'],
    ['Berlin', 'Europe/Berlin', 'GMT+1'],
    ['Amsterdam', 'Europe/Amsterdam', 'GMT+1'],
    ['Rome', 'Europe/Rome', 'GMT+1'],
    ['Madrid', 'Europe/Madrid', 'GMT+1'],
    ['Zurich', 'Europe/Zurich', 'GMT+1'],
    ['Stockholm', 'Europe/Stockholm', 'GMT+1'],
    ['Vienna', 'Europe/Vienna', 'GMT+1'],
    ['Warsaw', 'Europe/Warsaw', 'GMT+1'],
    ['Prague', 'Europe/Prague', 'GMT+1'],
    ['Athens', 'Europe/Athens', 'GMT+2'],
    ['Helsinki', 'Europe/Helsinki', 'GMT+2'],
    ['Istanbul', 'Europe/Istanbul', 'GMT+3'],
    ['Moscow', 'Europe/Moscow', 'GMT+3'],
  ]),
  ...zones('Africa & Middle East', [
    ['Lagos', 'Africa/Lagos', 'GMT+1'],
    ['Cairo', 'Africa/Cairo', 'GMT+2'],
    ['Johannesburg', 'Africa/Johannesburg', 'GMT+2'],
    ['Tel Aviv', 'Asia/Tel_Aviv', 'GMT+2'],
    ['Nairobi', 'Africa/Nairobi', 'GMT+3'],
    ['Riyadh', 'Asia/Riyadh', 'GMT+3'],
    ['Dubai', 'Asia/Dubai', 'GMT+4'],
  ]),
  ...zones('Asia', [
    ['Karachi', 'Asia/Karachi', 'GMT+5'],
    ['Mumbai', 'Asia/Kolkata', 'GMT+5:30'],
    ['Kolkata', 'Asia/Kolkata', 'GMT+5:30'],
    ['Dhaka', 'Asia/Dhaka', 'GMT+6'],
    ['Bangkok', 'Asia/Bangkok', 'GMT+7'],
    ['Jakarta', 'Asia/Jakarta', 'GMT+7'],
    ['Ho Chi Minh', 'Asia/Ho_Chi_Minh', 'GMT+7'],
    ['Singapore', 'Asia/Singapore', 'GMT+8'],
    ['Kuala Lumpur', 'Asia/Kuala_Lumpur', 'GMT+8'],
    ['Hong Kong', 'Asia/Hong_Kong', 'GMT+8'],
    ['Shanghai', 'Asia/Shanghai', 'GMT+8'],
    ['Beijing', 'Asia/Shanghai', 'GMT+8'],
    ['Taipei', 'Asia/Taipei', 'GMT+8'],
    ['Manila', 'Asia/Manila', 'GMT+8'],
    ['Seoul', 'Asia/Seoul', 'GMT+9'],
    ['Tokyo', 'Asia/Tokyo', 'GMT+9'],
  ]),
  ...zones('Australia & Pacific', [
    ['Perth', 'Australia/Perth', 'GMT+8'],
    ['Darwin', 'Australia/Darwin', 'GMT+9:30'],
    ['Adelaide', 'Australia/Adelaide', 'GMT+9:30'],
    ['Brisbane', 'Australia/Brisbane', 'GMT+10'],
    ['Sydney', 'Australia/Sydney', 'GMT+10'],
    ['Melbourne', 'Australia/Melbourne', 'GMT+10'],
    ['Hobart', 'Australia/Hobart', 'GMT+10'],
    ['Auckland', 'Pacific/Auckland', 'GMT+12'],
    ['Fiji', 'Pacific/Fiji', 'GMT+12'],
  ]),
  ...zones('UTC', [
    ['UTC', 'UTC', 'GMT+0'],
  ]),
];

/** How a choice reads in the list: "<city> (<offset>)". */
export function timeZoneLabel(choice: TimeZoneChoice): string {
  return `${choice.city} (${choice.offset})`;
}
