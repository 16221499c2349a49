import { describe, expect, it } from 'vitest';
import { COUNTRIES, findCountry, findSubdivision, subdivisionsOf } from './countries';
import { cropArea, cropOutputSize, freshPictureUrl, isImageFile, pictureExtension } from './crop';
import { DISCIPLINE_GROUPS, DISCIPLINES, disciplineLabel } from './disciplines';
import { checkPhone, diallingCode, keepPhoneCharacters, readPhoneField, showPhone } from './phone';
import { matchEveryWord } from './search-match';

describe('image cropper', () => {
  it('crops a 3000 × 1500 picture at 16 : 9 across its full width to 400 × 225', () => {
    const area = cropArea({ width: 3000, height: 1500 }, { width: 320, height: 180 }, 1);
    expect(area.x).toBeCloseTo(0);
    expect(area.width).toBeCloseTo(3000);
    expect(cropOutputSize(area.width, area.height)).toEqual({ width: 400, height: 225 });
  });

  it.each([
    [300, 300, 300, 300],
    [400, 100, 400, 100],
    [500, 1000, 200, 400],
  ])('keeps %i × %i within 400 pixels as %i × %i', (w, h, ow, oh) => {
    expect(cropOutputSize(w, h)).toEqual({ width: ow, height: oh });
  });

  it('zooming in and moving the picture crops a smaller part away from the centre', () => {
    const area = cropArea({ width: 1000, height: 1000 }, { width: 200, height: 200 }, 2, 50, 0);
    expect(area).toEqual({ x: 125, y: 250, width: 500, height: 500 });
  });

  it('takes only pictures, and names uploads by their type', () => {
    expect([isImageFile({ type: 'image/png' }), isImageFile({ type: 'application/pdf' }), isImageFile(null)]).toEqual([true, false, false]);
    expect(['image/png', 'image/webp', 'image/jpeg', ''].map(pictureExtension)).toEqual(['png', 'webp', 'jpg', 'jpg']);
    expect(freshPictureUrl('/api/files/a.jpg', 42)).toBe('/api/files/a.jpg?t=42');
  });
});

describe('phone numbers', () => {
  it('reads an Australian mobile in national form with spaces and stores it as E.164', () => {
    const result = checkPhone(' 0412 345 678 ');
    expect(result).toMatchObject({ valid: true, e164: '+61412345678', country: 'AU', isMobile: true });
  });

  it.each([
    ['abc', 'invalid'],
    ['   ', 'empty'],
    ['', 'empty'],
    ['0412 345 67x', 'invalid'],
    ['0412', 'invalid'],
  ])('%j is %s', (text, reason) => {
    expect(checkPhone(text)).toEqual({ valid: false, reason });
  });

  it('drops characters a number cannot hold and keeps the caret after the kept ones', () => {
    expect(keepPhoneCharacters('04a12 b3', 5)).toEqual({ text: '0412 3', caret: 4 });
  });

  it('selects the country of a number typed with +, and shows a stored number in national form', () => {
    expect(readPhoneField('+64 21 123 4567', 'AU')).toEqual({ value: '+64211234567', valid: true, country: 'NZ' });
    expect(readPhoneField('', 'AU')).toEqual({ value: undefined, valid: false, country: 'AU' });
    expect(showPhone('+61412345678', 'NZ')).toEqual({ text: '0412 345 678', country: 'AU' });
    expect(showPhone('call me', 'AU')).toEqual({ text: 'call me', country: 'AU' });
    expect(diallingCode('AU')).toBe('+61');
  });
});

describe('countries and subdivisions', () => {
  it('loads "australia" and "nsw" as AU and AU-NSW', () => {
    expect(findCountry('australia')).toEqual({ code: 'AU', name: 'Australia' });
    expect(findCountry('nz')?.name).toBe('New Zealand');
    expect(findSubdivision('AU', 'nsw')).toEqual({ code: 'AU-NSW', name: 'New South Wales', type: 'State' });
    expect(findSubdivision('AU', 'victoria')?.code).toBe('AU-VIC');
    expect(findSubdivision('AU', 'AU-QLD')?.name).toBe('Queensland');
  });

  it('does not find Victoria in New Zealand, and lists subdivisions sorted by name', () => {
    expect(findSubdivision('NZ', 'Victoria')).toBeUndefined();
    const names = subdivisionsOf('AU').map((s) => s.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
    expect(subdivisionsOf('AQ')).toEqual([]);
    expect(COUNTRIES.length).toBeGreaterThan(240);
  });
});

describe('disciplines', () => {
  it('holds 63 entries in eight groups with values derived from their labels', () => {
    expect(DISCIPLINES).toHaveLength(63);
    expect(DISCIPLINE_GROUPS).toHaveLength(8);
    expect(DISCIPLINES.map((d) => d.value)).toEqual(expect.arrayContaining(['structural_engineer', 'bca_consultant', 'hvac_technician', 'other']));
  });

  it.each([
    ['lift_contractor', 'Lift/Elevator Contractor'],
    ['quantity_surveyor', 'Quantity Surveyor'],
    ['ship_builder', 'ship_builder'],
    ['', ''],
    [null, ''],
  ])('%j reads %j', (value, label) => {
    expect(disciplineLabel(value)).toBe(label);
  });
});

describe('searchable lists', () => {
  it.each([
    ['Berlin (GMT+1) Europe/Berlin', 'Berlin', 1],
    ['Berlin (GMT+1) Europe/Berlin', 'berl', 1],
    ['Berlin (GMT+1) Europe/Berlin', 'europe  berlin', 1],
    ['Berlin (GMT+1) Europe/Berlin', 'GMT+1', 1],
    ['Berlin (GMT+1) Europe/Berlin', '', 1],
    ['Dublin (GMT+0) Europe/Dublin', 'Berlin', 0],
    ['Brisbane (GMT+10) Australia/Brisbane', 'Berlin', 0],
    ['Berlin (GMT+1) Europe/Berlin', 'berlin paris', 0],
  ])('%j for %j scores %i', (text, search, score) => {
    expect(matchEveryWord(text, search)).toBe(score);
  });
});
