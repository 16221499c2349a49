import { describe, expect, it } from 'vitest';
import { addressLine, applicationDate, applicationStatusLabel, checkProfile, confirmsDeletion, profileBody, type ProfileDraft } from './profile';

const draft = (over: Partial<ProfileDraft> = {}): ProfileDraft => ({
  firstName: '',
  lastName: '',
  jobTitle: '',
  phone: { value: undefined, valid: false },
  dateOfBirth: '',
  ...over,
});

describe('the profile form', () => {
  it.each([
    ['an empty form', draft(), {}],
    ['an empty first name', draft({ firstName: '   ' }), {}],
    ['one letter', draft({ firstName: ' A ' }), { firstName: 'First name must be at least 2 characters.' }],
    ['two letters beyond ASCII', draft({ lastName: 'Ōe' }), {}],
    ['31 letters', draft({ lastName: 'x'.repeat(31) }), { lastName: 'Last name must not be longer than 30 characters' }],
    ['a long job title', draft({ jobTitle: 'j'.repeat(101) }), { jobTitle: 'Job title must not be longer than 100 characters' }],
    ['a number that is not valid', draft({ phone: { value: '+6112', valid: false } }), { phoneNumber: 'Please enter a valid phone number.' }],
    ['a date that does not exist', draft({ dateOfBirth: '1990-02-30' }), { dateOfBirth: 'Please select a valid date.' }],
    ['text typed as a date', draft({ dateOfBirth: '30 Feb' }), { dateOfBirth: 'Please select a valid date.' }],
  ])('%s', (_name, given, expected) => {
    const errors = Object.fromEntries(Object.entries(checkProfile(given)).filter(([, v]) => v));
    expect(errors).toEqual(expected);
  });

  it('sends every field trimmed, and a phone only in its E.164 form when valid', () => {
    expect(
      profileBody(draft({ firstName: ' Ana ', jobTitle: ' Foreman ', phone: { value: '+61412345678', valid: true }, dateOfBirth: '1990-02-28' })),
    ).toEqual({ firstName: 'Ana', lastName: '', jobTitle: 'Foreman', phoneNumber: '+61412345678', dateOfBirth: '1990-02-28' });
    expect(profileBody(draft({ phone: { value: '+6112', valid: false } })).phoneNumber).toBe('');
  });
});

describe('the deletion confirmation', () => {
  it.each([
    ['ana@example.com', 'ana@example.com', true],
    ['Ana@example.com', 'ana@example.com', false],
    ['ana@example.com ', 'ana@example.com', false],
    ['', '', false],
  ])('"%s" for %s: %s', (typed, email, ok) => expect(confirmsDeletion(typed, email)).toBe(ok));
});

describe('join applications', () => {
  it.each([
    [{ city: 'Sydney', state: 'NSW', country: 'Australia' }, 'Sydney, NSW, Australia'],
    [{ city: null, state: 'NSW', country: 'Australia' }, 'NSW, Australia'],
    [{ city: ' ', state: null }, ''],
    [null, ''],
  ])('address %j reads "%s"', (address, line) => expect(addressLine(address)).toBe(line));

  it('names the known statuses and shows others as they are', () => {
    expect(['pending', 'approved', 'rejected', 'revoked', 'on-hold'].map(applicationStatusLabel)).toEqual([
      'Pending',
      'Approved',
      'Rejected',
      'Revoked',
      'on-hold',
    ]);
  });

  it('writes dates in the en-AU form with hours and minutes', () => {
    expect(applicationDate('2026-03-05T09:07:00Z', 'UTC')).toMatch(/^5 Mar 2026, 09:07\s?am$/i);
  });
});
