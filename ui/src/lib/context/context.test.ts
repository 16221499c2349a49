import { describe, expect, it } from 'vitest';
import { filterGroups, switcherGroups, switcherLabel } from './header';
import { displayName } from '$lib/core/user';
import { initials } from './people';
import { pushRecent } from './recent';
import { cleanAmount, dateOrderError, nameError } from './validation';

describe('switcher', () => {
  const header = {
    organisations: [{ id: 'o1', name: 'Acme', logo: 'organisations/a.png' }, { id: 'o2', name: 'Beta', logo: null }],
    projects: [
      { organisationId: 'o2', organisationName: 'Beta', projectId: 'p1', name: 'Tower', logo: 'projects/x.png' },
      { organisationId: 'o1', organisationName: 'Acme', projectId: 'p2', name: 'Bridge', logo: null },
      { organisationId: 'o2', organisationName: 'Beta', projectId: 'p1', name: 'Tower', logo: 'projects/x.png?t=99' },
    ],
  };
  it('groups projects under their organisations, newest logo wins', () => {
    const groups = switcherGroups(header);
    expect(groups.map((g) => [g.name, g.projects.map((p) => p.name)])).toEqual([['Acme', ['Bridge']], ['Beta', ['Tower']]]);
    expect(groups[1].projects[0].logo).toBe('projects/x.png?t=99');
  });
  it('filters by name', () => {
    expect(filterGroups(switcherGroups(header), 'tow').map((g) => g.name)).toEqual(['Beta']);
    expect(filterGroups(switcherGroups(header), 'zzz')).toEqual([]);
  });
  it.each([
    [{ projectName: 'Tower', organisationName: 'Beta', organisationCount: 2 }, 'Tower'],
    [{ organisationName: 'Beta', organisationCount: 2 }, 'Beta'],
    [{ organisationCount: 0 }, 'Get Started'],
    [{ organisationCount: 3 }, 'Select Org or Project'],
  ])('label for %j is %s', (opts, label) => expect(switcherLabel(opts)).toBe(label));
});

describe('people', () => {
  it.each([
    [{ firstName: 'Ada', lastName: 'Lovelace' }, 'Ada Lovelace', 'AL'],
    [{ lastName: 'Lovelace' }, 'Lovelace', 'L'],
    [{}, 'Guest', 'VN'],
  ])('%j is %s (%s)', (user, name, letters) => {
    expect(displayName(user)).toBe(name);
    expect(initials(user)).toBe(letters);
  });
});

describe('recent searches', () => {
  it('keeps five distinct texts, newest first; a repeat moves to the front', () => {
    let list: string[] = [];
    for (const t of ['a1', 'a2', 'a3', 'a4', 'a5', 'a6']) list = pushRecent(list, t);
    expect(list).toEqual(['a6', 'a5', 'a4', 'a3', 'a2']);
    expect(pushRecent(list, 'a3')).toEqual(['a3', 'a6', 'a5', 'a4', 'a2']);
  });
});

describe('validation', () => {
  it.each([
    ['', 'Project name is required.'],
    ['A', 'Project name must be at least 2 characters.'],
    ['x'.repeat(50), 'Project name must be less than 50 characters.'],
    ['x'.repeat(49), null],
  ])('project name %j', (value, message) => expect(nameError('Project', value)).toBe(message));
  it('amounts and dates', () => {
    expect(cleanAmount('$1,234.5.6a')).toBe('1234.56');
    expect(dateOrderError('2026-03-02', '2026-03-01')).toBe('End date cannot be before start date');
    expect(dateOrderError('2026-03-01', '')).toBeNull();
    expect(dateOrderError('31/02/2026', '')).toBe('Please select a valid date.');
    expect(dateOrderError('2026-03-01', '2026-13-01')).toBe('Please select a valid date.');
  });
});
