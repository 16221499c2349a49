import { describe, expect, it } from 'vitest';
import { itemTables, LOOSE_ITEMS_TITLE } from './pdf';
import type { Item, Meeting, Section } from './meetings';

const section = (id: string, name: string, sortOrder: string): Section => ({ id, name, parentId: null, sortOrder });
const item = (id: string, sectionId: string | null, sortOrder: string, extra: Partial<Item> = {}): Item => ({
  id, sectionId, sortOrder, originMeetingNumber: null, description: id, responsibility: null, responsibilityUserId: null, dueDate: null,
  priority: null, status: 'open', sourceItemId: null, previousDescription: null, comments: [], attachments: [], ...extra,
});

describe('minutes item tables', () => {
  it('lists items whose section is gone in a last table, numbered with 0 for the section', () => {
    const sections = [section('s1', 'Safety', '1'), section('s2', 'Design', '2')];
    const items = [
      item('gone-b', 'removed', '2', { comments: [{ id: 'c', authorName: 'Casey Builder', content: 'Still open', createdAt: '2026-03-16', attachments: [] }] }),
      item('kept', 's2', '1'),
      item('gone-a', 'removed', '1'),
      item('none', null, '1'),
    ];
    const tables = itemTables({ meeting: { meetingNumber: 7 } as Meeting, sections, items, usersByOrg: [] });
    expect(tables.map((t) => t.title)).toEqual(['1 Safety', '2 Design', LOOSE_ITEMS_TITLE]);
    expect(tables[1].rows.map((r) => r.slice(0, 2))).toEqual([['7.2.1', 'kept']]);
    expect(tables[2].rows.map((r) => r.slice(0, 2))).toEqual([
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
