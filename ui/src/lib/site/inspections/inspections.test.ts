import { describe, expect, it } from 'vitest';
import { pdfPages } from '$lib/shared/pdf/read-back';
import { completionBlocker, groupBySection, isAnswered, moved, observationLine, openObservationCount, progressPercent, reportFileName, templateBody, templateProblem, withType,
  type DraftSection, type InspectionItem, type InspectionPageData } from './inspections';
import { activityLine, buildInspectionReport } from './pdf';

const item = (id: string, extra: Partial<InspectionItem> = {}): InspectionItem => ({
  id, sectionId: 's1', label: id, type: 'pass_fail', options: null, result: null, value: null, notes: null, responsibleOrgName: null,
  isCustom: false, isRequired: true, sortOrder: 1, photos: [], attachments: [], linkedObservations: [], ...extra,
});

describe('answers and completion', () => {
  it('counts an answer by the item type; an empty value is not an answer and N/A is', () => {
    const cases: [Partial<InspectionItem>, boolean][] = [
      [{ type: 'pass_fail', result: null }, false],
      [{ type: 'pass_fail', result: 'na' }, true],
      [{ type: 'pass_fail', result: null, value: 'x' }, false],
      [{ type: 'text', value: '' }, false],
      [{ type: 'number', value: '0' }, true],
      [{ type: 'select', value: null, result: 'pass' }, false],
    ];
    for (const [fields, expected] of cases) expect(isAnswered(item('a', fields)), JSON.stringify(fields)).toBe(expected);
  });

  it('names how many required items hold completion back; optional ones do not', () => {
    expect(completionBlocker([item('a'), item('b', { result: 'pass' }), item('c', { isRequired: false })])).toBe('1 required item still incomplete');
    expect(completionBlocker([item('a'), item('b')])).toBe('2 required items still incomplete');
    expect(completionBlocker([item('a', { result: 'fail' }), item('c', { isRequired: false })])).toBeNull();
    expect(progressPercent(1, 3)).toBe(33);
    expect(progressPercent(0, 0)).toBe(0);
  });

  it('orders sections and puts items without a known section under "Custom Items"', () => {
    const groups = groupBySection([{ id: 's2', name: 'Two', sortOrder: 2 }, { id: 's1', name: 'One', sortOrder: 1 }, { id: 's3', name: 'Empty', sortOrder: 3 }],
      [item('b', { sectionId: 's1', sortOrder: 2 }), item('a', { sectionId: 's1', sortOrder: 1 }), item('c', { sectionId: 's2' }), item('x', { sectionId: null })]);
    expect(groups.map((g) => [g.name, g.items.map((i) => i.id)])).toEqual([['One', ['a', 'b']], ['Two', ['c']], ['Custom Items', ['x']]]);
  });
});

describe('template editor', () => {
  const section = (name: string, items: Partial<DraftSection['items'][number]>[]): DraftSection => ({
    key: name, name, items: items.map((i, n) => ({ key: `${name}${n}`, label: 'Item', type: 'pass_fail', options: null, isRequired: true, ...i })),
  });
  it('reports the first fault in the order the editor checks', () => {
    const cases: [string, string, DraftSection[], string | null][] = [
      ['', 'c', [], 'Template name is required'],
      ['T', '', [], 'Category is required'],
      ['T', 'c', [section(' ', [])], 'All sections must have a name'],
      ['T', 'c', [section('Walls', [{ label: ' ' }])], 'All items in "Walls" must have a label'],
      ['T', 'c', [section('Walls', [{ label: 'Grade', type: 'select', options: [] }])], 'Select item "Grade" requires at least one option'],
      ['T', 'c', [section('Walls', [{ label: 'Grade', type: 'select', options: ['A', ''] }])], 'Select item "Grade" has empty options'],
      ['T', 'c', [section('Walls', [{ label: 'Grade', type: 'select', options: ['A'] }])], null],
    ];
    for (const [name, category, sections, expected] of cases) expect(templateProblem(name, category, sections)).toBe(expected);
  });

  it('gives a select item one empty option and takes options from other types; numbers sections and items in order', () => {
    const plain = { key: 'k', label: 'L', type: 'text' as const, options: null, isRequired: true };
    expect(withType(plain, 'select').options).toEqual(['']);
    expect(withType({ ...plain, type: 'select', options: ['A'] }, 'number').options).toBeNull();
    expect(moved(['a', 'b', 'c'], 0, 5)).toEqual(['b', 'c', 'a']);
    const body = templateBody(' T ', 'c', '  ', [section('S', [{ label: ' x ' }, { label: 'y', type: 'select', options: [' A '] }])]);
    expect(body).toMatchObject({ name: 'T', description: null, sections: [{ name: 'S', sortOrder: 1, items: [{ label: 'x', sortOrder: 1, options: null }, { label: 'y', sortOrder: 2, options: ['A'] }] }] });
    expect(reportFileName('Pre-pour — Level 1', '2026-03-16')).toBe('Pre_pour___Level_1_2026-03-16.pdf');
  });
});

describe('observations raised from items', () => {
  it('are named with their number, a description cut to one line and their status, and only open ones hold closing back', () => {
    const o = (n: number, status: string, description: string) => ({ id: `o${n}`, observationNumber: n, status, description });
    expect(observationLine(o(3, 'in_progress', 'Edge oil missing'))).toBe('OBS-3 - Edge oil missing (in progress)');
    expect(observationLine(o(4, 'open', '  '))).toBe('OBS-4 (open)');
    expect(observationLine(o(5, 'open', 'x'.repeat(100)), 20)).toBe(`OBS-5 - ${'x'.repeat(17)}... (open)`);
    expect(openObservationCount([item('a', { linkedObservations: [o(1, 'closed', ''), o(2, 'open', '')] }), item('b', { linkedObservations: [o(3, 'verified', '')] })])).toBe(2);
  });
});

describe('inspection report', () => {
  const data = (count: number): InspectionPageData => ({
    inspection: {
      id: 'i1', planId: null, planName: null, templateId: 't', templateVersion: 2, templateName: 'Pre-pour', locationId: 'l', locationName: 'Level 1',
      locationBreadcrumb: 'Tower A / Level 1', name: null, displayName: 'Pre-pour check', status: 'closed', inspectorId: 'u', inspectorName: 'Ivy Inspector',
      dueDate: '2026-03-16', isOverdue: false, completedAt: '2026-03-16T02:00:00Z', completedById: 'u', completedByName: 'Ivy Inspector',
      closedAt: '2026-03-16T03:00:00Z', closedById: 'm', closedByName: 'Max Manager', itemsTotal: count, itemsCompleted: count, openObservationCount: 0, createdAt: '2026-03-15T22:00:00Z',
    },
    sections: [{ id: 's1', name: 'Formwork', sortOrder: 1 }, { id: 's2', name: 'Reinforcement', sortOrder: 2 }],
    items: Array.from({ length: count }, (_, n) => item(`i${n}`, {
      label: `Check ${n + 1}`, sectionId: n % 2 ? 's2' : 's1', sortOrder: n, type: n % 3 === 0 ? 'number' : 'pass_fail',
      value: n % 3 === 0 ? String(70 + n) : null, result: n % 3 === 0 ? null : n % 3 === 1 ? 'pass' : 'fail', notes: n === 1 ? 'Cover 40 mm at edge' : null,
      photos: n === 1 ? [{ id: 'p1', documentId: 'd', fileKey: 'k', fileName: 'edge.jpg', fileSize: 1, contentType: 'image/jpeg' }] : [],
      linkedObservations: n === 2 ? [{ id: 'o7', observationNumber: 7, status: 'in_progress', description: 'Bar spacing wide at the east edge' }] : [],
    })),
    signatures: [
      { toStatus: 'completed', signerName: 'Ivy Inspector', signature: SIGNATURE, timestamp: '2026-03-16T02:00:00Z', userName: 'Ivy Inspector' },
      { toStatus: 'closed', signerName: 'Max Manager', signature: SIGNATURE, timestamp: '2026-03-16T03:00:00Z', userName: 'Max Manager' },
    ],
    pdfHeader: { hostOrg: { name: 'Acme Builders', address: '1 Main St' }, project: { name: 'Harbour Tower', address: '2 Quay Rd' } },
    canExecute: true, canManage: true, canAnswer: false, canRaiseObservations: false, canCloseObservations: false, archived: false,
  });

  it('prints the header, each section with its answers and notes, the photo, the signers and "Page n of m" on every page', async () => {
    const photos = new Map([['p1', { data: null }]]);
    const activity = { i1: [{ id: 'a', inspectionItemId: 'i1', userName: 'Ivy Inspector', action: 'result_changed', previousValue: null, newValue: 'pass', comment: null, dateCreated: '2026-03-16T01:00:00Z' }] };
    const pages = pdfPages((await buildInspectionReport(data(120), activity, photos)).bytes());
    expect(pages.length).toBeGreaterThan(2);
    const all = pages.join('\n');
    for (const text of ['Harbour Tower', 'Acme Builders', 'Pre-pour check', 'Status: Closed', 'Location: Tower A / Level 1', 'Progress: 120/120 (100%)',
      'Formwork', 'Reinforcement', 'Check 1', 'Check 120', 'Cover 40 mm at edge', '(image unavailable)', 'Completed by', 'Closed by', 'Max Manager'])
      expect(all, text).toContain(text);
    expect(all).toMatch(/Check 2: .* - Ivy Inspector: result -> Pass/);
    expect(all).toContain('Check 3: OBS-7 - Bar spacing wide at the east edge (in progress)');
    pages.forEach((page, n) => {
      expect(page).toContain(`Page ${n + 1} of ${pages.length}`);
      expect(page).toContain('Generated');
    });
  });

  it('writes the report-worthy actions only', () => {
    const row = (action: string, newValue: string | null, comment: string | null = null) =>
      ({ id: 'a', inspectionItemId: 'i', userName: 'Ann', action, previousValue: null, newValue, comment, dateCreated: '2026-03-16T01:00:00Z' });
    expect(activityLine(row('result_changed', 'na'))).toMatch(/Ann: result -> N\/A$/);
    expect(activityLine(row('value_changed', null))).toMatch(/Ann: value -> \(empty\)$/);
    expect(activityLine(row('rejected', null, 'Wrong bay'))).toMatch(/Ann: rejected - "Wrong bay"$/);
    expect(activityLine(row('notes_changed', 'x'))).toBeNull();
  });
});

// A 1×1 PNG.
const SIGNATURE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
