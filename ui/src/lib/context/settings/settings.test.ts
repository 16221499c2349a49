import { describe, expect, it } from 'vitest';
import {
  PROJECT_TIME_ZONES,
  displayName,
  mailPrefixInput,
  officeErrors,
  organisationInfoErrors,
  projectInfoErrors,
  projectValueInput,
  withoutBlanks,
  type ProjectInfo,
} from './settings';

const project = (over: Partial<ProjectInfo>): ProjectInfo => ({
  name: 'Quay Tower',
  description: null,
  projectCode: null,
  projectValue: null,
  projectStartDate: null,
  projectEndDate: null,
  projectManager: null,
  ...over,
});

describe('project information while typing', () => {
  it.each([
    [{ name: '' }, 'name', 'Project name is required.'],
    [{ name: ' a ' }, 'name', 'Project name must be at least 2 characters.'],
    [{ name: 'x'.repeat(101) }, 'name', 'Project name must be less than 100 characters.'],
    [{ projectStartDate: '2026-05-01', projectEndDate: '2026-04-30' }, 'projectEndDate', 'End date cannot be before start date'],
    [{ projectStartDate: '2026-02-30' }, 'projectStartDate', 'Please select a valid date.'],
    [{ projectValue: '-1' }, 'projectValue', 'Project value must be a positive number'],
    [{ projectValue: '100000000000.01' }, 'projectValue', 'Project value seems too high'],
  ] as [Partial<ProjectInfo>, string, string][])('%o: %s says %s', (over, field, message) => {
    expect(projectInfoErrors(project(over))[field]).toBe(message);
  });

  it('accepts a full and valid form', () => {
    expect(projectInfoErrors(project({ projectStartDate: '2026-04-30', projectEndDate: '2026-04-30', projectValue: '1250000.50' }))).toEqual({});
  });
});

describe('organisation forms', () => {
  it('trims names before checking them', () => {
    expect(organisationInfoErrors({ name: '  H  ', description: null, businessNumber: null, discipline: null }).name).toBe(
      'Organisation name must be at least 2 characters.',
    );
    expect(officeErrors({ name: ' X ', streetAddress1: null, streetAddress2: null, city: null, state: null, postalCode: null, country: null }).name).toBe(
      'Office name must be at least 2 characters.',
    );
    expect(officeErrors({ name: 'Head', streetAddress1: null, streetAddress2: null, city: null, state: null, postalCode: 'x'.repeat(21), country: null })).toEqual({
      postalCode: 'Postal code must be at most 20 characters.',
    });
  });
});

describe('typing rules and names', () => {
  it.each([
    [projectValueInput, '1,250,000.50', '1250000.50'],
    [mailPrefixInput, 'proj', 'PROJ'],
    [mailPrefixInput, 'abcdefghij', 'ABCDEFGH'],
  ] as [(s: string) => string, string, string][])('%#: %s becomes %s', (rule, typed, kept) => {
    expect(rule(typed)).toBe(kept);
  });

  it('names a person by first and last name, either, or the e-mail', () => {
    expect(displayName({ firstName: 'Ana', lastName: 'Ruiz', email: 'a@x' })).toBe('Ana Ruiz');
    expect(displayName({ firstName: null, lastName: 'Ruiz', email: 'a@x' })).toBe('Ruiz');
    expect(displayName({ email: 'a@x' })).toBe('a@x');
  });

  it('sends emptied optional texts as nothing', () => {
    expect(withoutBlanks({ a: ' ', b: 'x', c: null })).toEqual({ a: null, b: 'x', c: null });
  });

  it('offers the 45 project time zones with their offsets', () => {
    expect(PROJECT_TIME_ZONES).toHaveLength(45);
    expect(PROJECT_TIME_ZONES.find((z) => z.value === 'Asia/Kolkata')?.label).toBe('India Standard Time (Delhi) (+05:30)');
  });
});
