import { describe, expect, it } from 'vitest';
import {
  comingOccurrences, itemNumber, listActions, outlineNumbers, typePrefixInput, validateMeeting,
  type ActionItem, type ActionSection, type Item, type Section,
} from './meetings';

const section = (id: string, parentId: string | null, sortOrder: string): Section => ({ id, name: id, parentId, sortOrder });
const item = (id: string, sectionId: string | null, sortOrder: string, originMeetingNumber: number | null = null): Item => ({
  id, sectionId, sortOrder, originMeetingNumber, description: id, responsibility: null, responsibilityUserId: null, dueDate: null,
  priority: null, status: 'open', sourceItemId: null, previousDescription: null, comments: [], attachments: [],
});

describe('outline numbers', () => {
  it('numbers sections by position among siblings, under their parent', () => {
    const sections = [section('a', null, '1'), section('b', null, '2'), section('b2', 'b', '2'), section('b1', 'b', '1'), section('b10', 'b', '10')];
    const numbers = outlineNumbers(sections);
    expect(Object.fromEntries(numbers)).toEqual({ a: '1', b: '2', b1: '2.1', b2: '2.2', b10: '2.3' });
  });
});

describe('item numbers', () => {
  const sections = [section('s1', null, '1'), section('s2', null, '2'), section('s21', 's2', '1'), section('s22', 's2', '2')];
  it.each([
    ['raised in this meeting', item('x', 's22', '1'), [], 13, '13.2.2.1'],
    ['carried from meeting 12 keeps 12', item('x', 's1', '1', 12), [], 13, '12.1.1'],
    ['section gone gets 0', item('x', 'removed', '1'), [], 4, '4.0.1'],
    ['ordered numerically: 10 after 2', item('x', 's1', '10'), [item('y', 's1', '2'), item('z', 's1', '1')], 5, '5.1.3'],
  ])('%s', (_name, subject, others, meetingNumber, expected) => {
    expect(itemNumber(subject, [subject, ...others], sections, meetingNumber)).toBe(expected);
  });
});

describe('coming occurrences', () => {
  const now = new Date('2026-03-10T00:00:00Z');
  it('lists the steps after now', () => {
    expect(comingOccurrences({ meetingDate: '2026-03-02', isRecurring: true, recurrenceFrequency: 'weekly' }, now).slice(0, 2)).toEqual([
      '2026-03-16', '2026-03-23',
    ]);
    expect(comingOccurrences({ meetingDate: '2026-01-31', isRecurring: true, recurrenceFrequency: 'monthly' }, now)[0]).toBe('2026-03-31');
    expect(comingOccurrences({ meetingDate: '2026-03-09', isRecurring: true, recurrenceFrequency: 'daily' }, now)).toHaveLength(11);
  });
  it('shows none for a long-past or one-off meeting', () => {
    expect(comingOccurrences({ meetingDate: '2019-05-01', isRecurring: true, recurrenceFrequency: 'fortnightly' }, now)).toEqual([]);
    expect(comingOccurrences({ meetingDate: '2026-03-09', isRecurring: false, recurrenceFrequency: 'weekly' }, now)).toEqual([]);
  });
});

describe('type prefix typing', () => {
  it.each([
    ['sm-2', 'SM'],
    ['Des-Co9ord', 'DESCOO'],
    ['12', ''],
  ])('%s keeps %s', (typed, kept) => expect(typePrefixInput(typed)).toBe(kept));
});

describe('meeting form', () => {
  it('names each missing or invalid field', () => {
    const form = { meetingTypeId: '', title: ' ', meetingDate: '2026-02-30', startTime: '', endTime: '', location: '', overview: '', isRecurring: false, recurrenceFrequency: 'weekly' as const };
    expect(validateMeeting(form)).toEqual({
      meetingTypeId: 'Meeting type is required.', title: 'Title is required.', meetingDate: 'Please select a valid date.',
    });
    expect(validateMeeting({ ...form, meetingDate: '' }).meetingDate).toBe('Meeting date is required.');
  });
});

describe('actions list', () => {
  const action = (id: string, meetingId: string, meetingNumber: number, extra: Partial<ActionItem> = {}): ActionItem => ({
    ...item(id, 's', '1'), meetingId, meetingNumber, meetingTypePrefix: 'SCM', meetingTypeName: 'Site', sectionTitle: 'S',
    responsibilityName: null, ...extra,
  });
  const sections: ActionSection[] = [
    { id: 's-old', meetingId: 'm1', name: 'A', parentId: null, sortOrder: '1' },
    { id: 's-a', meetingId: 'm2', name: 'A', parentId: null, sortOrder: '1' },
    { id: 's-b', meetingId: 'm2', name: 'B', parentId: null, sortOrder: '2' },
  ];
  // Raised in meeting 1, carried into meeting 2 where it became the second item of section 2.
  const items = [
    action('a1', 'm1', 1, { sectionId: 's-old' }),
    action('a2', 'm2', 2, { sectionId: 's-b', sortOrder: '2', sourceItemId: 'a1', originMeetingNumber: 1, dueDate: '2026-03-01' }),
    action('b2', 'm2', 2, { sectionId: 's-b', sortOrder: '1', dueDate: '2026-03-10' }),
    action('c1', 'm1', 1, { sectionId: 's-old', sortOrder: '2', status: 'closed', dueDate: '2026-01-01' }),
  ];
  const listed = listActions(items, sections, '2026-03-05');

  it('lists each action once, as its latest copy numbered where it was raised', () => {
    expect(listed.map((a) => [a.id, a.itemNumber])).toEqual([['a2', '1.2.2'], ['b2', '2.2.1'], ['c1', '1.1.2']]);
  });
  it.each([
    ['due before today and open', 'a2', true],
    ['due after today', 'b2', false],
    ['closed, however late', 'c1', false],
  ])('overdue when %s', (_name, id, overdue) => {
    expect(listed.find((a) => a.id === id)!.overdue).toBe(overdue);
  });
});
