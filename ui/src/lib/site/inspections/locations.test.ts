import { describe, expect, it } from 'vitest';
import { calendarTone, planBody, planProblem, planSummary, streakLabel, type PlanDraft } from './inspections';
import { exportTable, importLocations, maxDepth, tierLabel, treeOrder, TEMPLATE_TABLE, type LocationNode } from './locations';
import { locationsWorkbook } from './locations-workbook';
import { readSheet } from '$lib/shared/schedule/workbook';

const loc = (id: string, parentId: string | null, name: string, sortOrder = '0'): LocationNode => ({ id, parentId, name, sortOrder });
// Siblings out of order, one sort order that is not a number (counts as 0) and an orphan (its parent gone).
const TREE = [
  loc('l2', 'b', 'Level 2', '2'),
  loc('b', null, 'Building A', '0'),
  loc('u1', 'l1', 'Unit 101', 'x'),
  loc('l1', 'b', 'Level 1', '1'),
  loc('c', null, 'Carpark', '1'),
  loc('o', 'gone', 'Orphan', '5'),
];

/** A counter for client ids, so the parents the import names can be checked. */
const counter = () => {
  let n = 0;
  return () => `c${++n}`;
};

describe('the location tree', () => {
  it('is walked depth first with siblings by their numeric sort order; a location whose parent is gone is top-level', () => {
    expect(treeOrder(TREE).map(({ node, depth }) => `${depth}:${node.name}`)).toEqual([
      '0:Building A', '1:Level 1', '2:Unit 101', '1:Level 2', '0:Carpark', '0:Orphan',
    ]);
    expect(maxDepth(TREE)).toBe(2);
    expect(maxDepth([])).toBe(-1);
  });

  it('labels each depth with the project tier name, else "Tier n"', () => {
    expect([0, 1, 2].map((d) => tierLabel(['Building', '  ', 'Unit '], d))).toEqual(['Building', 'Tier 2', 'Unit']);
    expect(tierLabel(null, 0)).toBe('Tier 1');
  });

  it('exports one column per tier and reads the export back into the same tree', () => {
    const table = exportTable(TREE);
    expect(table[0]).toEqual(['Tier 1', 'Tier 2', 'Tier 3']);
    expect(table[3]).toEqual(['', '', 'Unit 101']);
    const back = importLocations(table, counter());
    expect(back.errors).toEqual([]);
    expect(back.warnings).toEqual([]);
    const byClient = new Map(back.locations.map((l) => [l.clientId, l]));
    const path = (l: { name: string; parentId: string | null }): string => (l.parentId ? `${path(byClient.get(l.parentId)!)} / ${l.name}` : l.name);
    expect(back.locations.map(path)).toEqual(['Building A', 'Building A / Level 1', 'Building A / Level 1 / Unit 101', 'Building A / Level 2', 'Carpark', 'Orphan']);
    // Sort orders count per parent.
    expect(back.locations.map((l) => l.sortOrder)).toEqual([0, 0, 0, 1, 1, 2]);
  });

  it('writes a workbook whose sheet reads back as the export, and the template when there are no locations', async () => {
    const written = await locationsWorkbook(TREE);
    expect(written.fileName).toBe('locations.xlsx');
    expect((await readSheet(written.bytes)).table).toEqual(exportTable(TREE));
    const template = await locationsWorkbook([]);
    expect(template.fileName).toBe('locations-template.xlsx');
    expect((await readSheet(template.bytes)).table).toEqual(TEMPLATE_TABLE);
  });
});

describe('importing a spreadsheet of locations', () => {
  it('names each fault and warning by its row as the preview shows them', () => {
    const cases: [string, string[][], { errors?: string[]; warnings?: string[]; names?: string[] }][] = [
      ['no data rows', [['Tier 1']], { errors: ['File must contain at least one data row'] }],
      ['no tier columns', [['Name', ' Level '], ['A', 'B']], { errors: ['File must contain tier columns (e.g. "Tier 1", "Tier 2", "Tier 3"). Found headers: name, level'] }],
      ['values in tier 1 and 3 use the deepest, which needs a tier 2 parent', [['Tier 1', 'Tier 2', 'Tier 3'], ['A', '', 'Room']], {
        warnings: ['Row 2: Multiple tier values found, using deepest (Tier 3)'],
        errors: ['Row 2: "Room" is in Tier 3 but no parent found in Tier 2. Ensure parent rows appear before children.'],
      }],
      ['invalid characters', [['TIER1', 'tier 2'], ['<A>', '']], { errors: ['Row 2: Name "<A>" contains invalid characters (< or >)'] }],
      ['rows without a tier value are skipped; blank rows dropped', [['Tier 1', 'Note'], ['', 'x'], ['', ''], ['Block', '']], {
        warnings: ['Row 2: No tier value found, skipping'], names: ['Block'],
      }],
      ['a new tier 1 row clears the deeper parents', [['Tier 1', 'Tier 2', 'Tier 3'], ['A', '', ''], ['', 'L1', ''], ['B', '', ''], ['', '', 'Room']], {
        errors: ['Row 5: "Room" is in Tier 3 but no parent found in Tier 2. Ensure parent rows appear before children.'], names: ['A', 'L1', 'B'],
      }],
    ];
    for (const [name, table, expected] of cases) {
      const got = importLocations(table, counter());
      expect(got.errors, name).toEqual(expected.errors ?? []);
      expect(got.warnings, name).toEqual(expected.warnings ?? []);
      if (expected.names) expect(got.locations.map((l) => l.name), name).toEqual(expected.names);
    }
  });
});

describe('plans', () => {
  const draft = (extra: Partial<PlanDraft> = {}): PlanDraft => ({
    name: ' Walk ', templateId: 't', planType: 'frequency', frequency: 'weekly', dayOfWeek: 5, startDate: '2026-03-02', endDate: '',
    locationId: '', inspectorOrgId: 'o', submissionMode: 'shared', isActive: true, matchingLocationIds: ['l1'], ...extra,
  });

  it('are checked in the editor order', () => {
    expect(planProblem(draft({ name: ' ' }))).toBe('Plan name is required');
    expect(planProblem(draft({ templateId: '' }))).toBe('Please select a template');
    expect(planProblem(draft({ startDate: '' }))).toBe('Start date is required for frequency plans');
    expect(planProblem(draft({ planType: 'one_off' }))).toBe('Please select a location for one-off plans');
    expect(planProblem(draft({ inspectorOrgId: '' }))).toBe('Please select an inspector organisation');
    expect(planProblem(draft())).toBeNull();
  });

  it('send only what their kind uses: a weekly plan keeps its day, a monthly one sends none', () => {
    expect(planBody(draft())).toMatchObject({ name: 'Walk', frequency: 'weekly', dayOfWeek: 5, endDate: null, locationId: null, matchingLocationIds: [] });
    expect(planBody(draft({ frequency: 'monthly' })).dayOfWeek).toBeNull();
    expect(planBody(draft({ planType: 'location_based' }))).toMatchObject({ matchingLocationIds: ['l1'], frequency: null, dayOfWeek: null, startDate: null });
    expect(planBody(draft({ planType: 'one_off', locationId: 'l2' }))).toMatchObject({ locationId: 'l2', frequency: null, startDate: null, matchingLocationIds: [] });
  });

  it('read as one line in the list', () => {
    const base = { frequency: null, dayOfWeek: null, startDate: null, endDate: null, locationName: '', matchingLocationCount: 0 } as const;
    expect(planSummary({ ...base, planType: 'frequency', frequency: 'weekly', dayOfWeek: 5, startDate: '2026-03-02', endDate: '2026-06-30', locationName: 'Tower A' }))
      .toBe('Weekly (Friday) from 2026-03-02 to 2026-06-30 at Tower A');
    expect(planSummary({ ...base, planType: 'frequency', frequency: 'quarterly', startDate: '2026-01-01' })).toBe('3-Monthly from 2026-01-01');
    expect(planSummary({ ...base, planType: 'one_off', locationName: 'Level 1' })).toBe('One-off at Level 1');
    expect(planSummary({ ...base, planType: 'one_off' })).toBe('One-off');
    expect(planSummary({ ...base, planType: 'location_based' })).toBe('No locations selected');
    expect(planSummary({ ...base, planType: 'location_based', matchingLocationCount: 1 })).toBe('1 matching location');
    expect(planSummary({ ...base, planType: 'location_based', matchingLocationCount: 3 })).toBe('3 matching locations');
  });

  it('colour the calendar by the work done and the project day', () => {
    const today = '2026-03-16';
    const cases: [string, 'in_progress' | 'completed' | 'closed' | null, string][] = [
      ['2026-03-01', 'closed', 'green'], ['2026-03-01', 'completed', 'green'], ['2026-03-01', 'in_progress', 'blue'],
      ['2026-03-15', null, 'red'], ['2026-03-16', null, 'amber'], ['2026-03-17', null, 'grey'],
    ];
    for (const [dueDate, inspectionStatus, tone] of cases) expect(calendarTone({ dueDate, inspectionStatus }, today), `${dueDate} ${inspectionStatus}`).toBe(tone);
    expect(streakLabel('weekly', 8)).toBe('Weekly · last 8 weeks');
    expect(streakLabel('six_monthly', 1)).toBe('6-Monthly · last 1 period');
  });
});
