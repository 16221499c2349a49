import { describe, expect, it } from 'vitest';
import { groupUsers, nameInitials, userTemplateFailure } from './templates';

describe('permission users', () => {
  const users = [
    { userId: '1', name: 'Ann Lee', email: 'ann@a.com', organisationName: 'Acme' },
    { userId: '2', name: 'Bob Ray', email: 'bob@b.com', organisationName: null },
    { userId: '3', name: 'Cy Dunn', email: 'cy@a.com', organisationName: 'Acme' },
  ];
  it('groups by organisation and filters by name, e-mail or organisation', () => {
    expect(groupUsers(users, '').map((g) => [g.organisation, g.users.length])).toEqual([['Acme', 2], ['Unknown Organisation', 1]]);
    expect(groupUsers(users, 'BOB').map((g) => g.organisation)).toEqual(['Unknown Organisation']);
    expect(groupUsers(users, 'acme').flatMap((g) => g.users.map((u) => u.userId))).toEqual(['1', '3']);
  });
  it.each([
    [{ ok: false, status: 500, statusText: 'Internal Server Error', unreadable: true, reply: {} }, 'Error 500: Internal Server Error'],
    [{ ok: false, status: 200, statusText: 'OK', unreadable: true, reply: {} }, 'Server returned an invalid response format. You may need to log in again.'],
    [{ ok: false, status: 200, statusText: 'OK', unreadable: false, reply: { error: 'Nope' } }, 'Nope'],
    [{ ok: false, status: 200, statusText: 'OK', unreadable: false, reply: {} }, 'Failed to update user template'],
  ])('failure text %#', (sent, text) => expect(userTemplateFailure(sent)).toBe(text));
});

it('initials of a full name', () => {
  expect(nameInitials('mary jane watson')).toBe('MJ');
  expect(nameInitials('')).toBe('U');
});
