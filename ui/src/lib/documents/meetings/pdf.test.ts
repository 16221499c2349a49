import { describe, expect, it } from 'vitest';
import { pdfPages } from '$lib/shared/pdf/read-back';
import { commentLine, itemTables, LOOSE_ITEMS_TITLE, minutesDocument } from './pdf';
import type { Attachment, Comment, Item, Meeting, Section } from './meetings';

const section = (id: string, name: string, sortOrder: string): Section => ({ id, name, parentId: null, sortOrder });
const item = (id: string, sectionId: string | null, sortOrder: string, extra: Partial<Item> = {}): Item => ({
  id, sectionId, sortOrder, originMeetingNumber: null, description: id, responsibility: null, responsibilityUserId: null, dueDate: null,
  priority: null, status: 'open', sourceItemId: null, previousDescription: null, comments: [], attachments: [], ...extra,
});

describe('minutes item tables', () => {
  it('lists items whose section is gone in a last table, numbered with 0 for the section; sections without items have no table', () => {
    const sections = [section('s1', 'Safety', '1'), section('s2', 'Design', '2')];
    const items = [
      item('gone-b', 'removed', '2', { comments: [{ id: 'c', authorName: 'Casey Builder', content: 'Still open', createdAt: '2026-03-16', attachments: [] }] }),
      item('kept', 's2', '1'),
      item('gone-a', 'removed', '1'),
      item('none', null, '1'),
    ];
    const tables = itemTables({ meeting: { meetingNumber: 7 } as Meeting, sections, items, usersByOrg: [] });
    expect(tables.map((t) => t.title)).toEqual(['2 Design', LOOSE_ITEMS_TITLE]);
    expect(tables[0].rows.map((r) => r.slice(0, 2))).toEqual([['7.2.1', 'kept']]);
    expect(tables[1].rows.map((r) => r.slice(0, 2))).toEqual([
      ['7.0.1', 'gone-a'],
      ['7.0.2', 'gone-b'],
      ['', { content: '[Casey Builder] Still open', colSpan: 5 }],
      ['7.0.1', 'none'],
    ]);
  });

  it('has no such table when every item is in a section', () => {
    const tables = itemTables({ meeting: { meetingNumber: 1 } as Meeting, sections: [section('s1', 'Safety', '1')], items: [item('a', 's1', '1')], usersByOrg: [] });
    expect(tables.map((t) => t.title)).toEqual(['1 Safety']);
  });
});

const file = (fileName: string): Attachment => ({ id: fileName, referenceType: 'file', referenceId: fileName, fileKey: null, fileName, fileSize: 10, contentType: 'text/plain' });
const comment = (content: string, files: string[]): Comment => ({ id: content, authorName: 'Demo User', content, createdAt: '2026-03-16', attachments: files.map(file) });

describe('minutes comment lines', () => {
  it.each([
    ['text only', comment('Still open', []), '[Demo User] Still open'],
    ['a file only', comment('', ['crane-base.pdf']), '[Demo User] Files: crane-base.pdf'],
    ['text and files', comment('See these', ['a.pdf', 'b.dwg']), '[Demo User] See these (Files: a.pdf, b.dwg)'],
  ])('%s', (_, c, line) => expect(commentLine(c)).toBe(line));
});

describe('minutes PDF', () => {
  const meeting = {
    id: 'm', meetingNumber: 4, meetingTypeId: 't', typeName: 'Site Coordination', typePrefix: 'SCM', title: 'Weekly coordination',
    meetingDate: '2026-03-16', startTime: '09:00', endTime: null, location: null, overview: null, isRecurring: false,
    recurrenceFrequency: null, status: 'minutes', authorName: 'Demo User', issuedAt: '2026-03-17T01:00:00Z',
  } satisfies Meeting;

  it('prints a file-only comment with its file, and no table for an empty section or an empty attendance', async () => {
    const sections = [section('s1', 'Safety', '1'), section('s2', 'Design', '2')];
    const items = [item('Crane base', 's2', '1', { comments: [comment('', ['crane-base.pdf'])], attachments: [file('footing.dwg')] })];
    const pdf = await minutesDocument({ meeting, attendees: [], sections, items, projectName: 'Tower', projectAddress: null, usersByOrg: [] });
    const text = pdfPages(pdf.bytes()).join('\n');
    for (const expected of ['Project: Tower', 'SCM-4', 'Weekly coordination', 'Minutes Issued', '2 Design', '4.2.1', 'Crane base',
      '[Demo User] Files: crane-base.pdf', 'Attachments: footing.dwg', 'Page 1 of 1']) expect(text).toContain(expected);
    for (const absent of ['1 Safety', 'Attendees', 'Location']) expect(text).not.toContain(absent);
  });

  it('says so when the meeting has no items', async () => {
    const attendees = [{ orgUserId: 'u', name: 'Casey Builder', organisationName: 'Builder Co', attendanceStatus: 'present' as const }];
    const pdf = await minutesDocument({ meeting, attendees, sections: [section('s1', 'Safety', '1')], items: [], projectName: 'Tower', projectAddress: '1 Quay St', usersByOrg: [] });
    const text = pdfPages(pdf.bytes()).join('\n');
    for (const expected of ['Attendees', 'Casey Builder', 'Builder Co', 'Present', 'No agenda items were recorded.']) expect(text).toContain(expected);
    expect(text).not.toContain('1 Safety');
  });
});
