import { describe, expect, it } from 'vitest';
import { readAddress, withFilters, withPaging } from './address';
import { csvBlob, exportText, toCsv } from './csv';
import { DataTableEngine } from './engine.svelte';
import { aggregate, footerText } from './footer';
import { chipValues } from './labels';
import type { DataTableColumn } from './types';

interface Claim {
  id: string;
  title: string;
  amount: number;
  status: string;
  tags: string[];
}

const columns: DataTableColumn<Claim>[] = [
  { id: 'title', header: 'Title' },
  { id: 'amount', header: 'Amount', footer: 'sum', format: (v) => `$${v}` },
  { id: 'status', header: 'Status', groupable: true },
  { id: 'tags', header: 'Tags', meta: { type: 'multiOption' } },
];

function claims(n: number): Claim[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `c${i}`,
    title: `Claim ${i}`,
    amount: i,
    status: i % 3 === 0 ? 'approved' : 'draft',
    tags: i % 2 === 0 ? ['even'] : ['odd', 'prime?'],
  }));
}

function engineWith(rows: Claim[]) {
  const engine = new DataTableEngine<Claim>({ columns, searchColumn: 'title' });
  engine.setData(rows);
  return engine;
}

describe('address', () => {
  it.each([
    ['a numeric column restores a range', 'amount', [10, 50]],
    ['a text column restores two values', 'title', ['10', '50']],
  ])('%s', (_, id, expected) => {
    const engine = engineWith(claims(5));
    const state = readAddress(new URLSearchParams(`filter_${id}=10,50`), (c) => engine.isNumeric(c));
    expect(state.columnFilters).toEqual([{ id, value: expected }]);
  });

  it('writes filters back as the same parameters and reads them again', () => {
    const filters = [
      { id: 'amount', value: [10, 50] as [number, number] },
      { id: 'status', value: ['approved', 'draft'] },
    ];
    const params = withFilters(new URLSearchParams('other=1&filter_gone=x'), filters);
    expect(params.toString()).toBe('other=1&filter_amount=10%2C50&filter_status=approved%2Cdraft');
    expect(readAddress(params, (id) => id === 'amount').columnFilters).toEqual(filters);
  });

  it('reads page from 1 and size, ignoring sizes that are not offered', () => {
    expect(readAddress(new URLSearchParams('page=3&size=100'), () => false)).toMatchObject({ pageIndex: 2, pageSize: 100 });
    expect(readAddress(new URLSearchParams('page=0&size=7'), () => false)).toMatchObject({ pageIndex: 0, pageSize: 50 });
    expect(withPaging(new URLSearchParams('page=3&size=100'), 0, 50).toString()).toBe('');
  });
});

describe('engine', () => {
  it('returns to the first page when the page size changes', () => {
    const engine = engineWith(claims(400));
    engine.setPage(2);
    expect(engine.pageRows[0].original.id).toBe('c100');
    engine.setPageSize(100);
    expect(engine.state.pagination).toEqual({ pageIndex: 0, pageSize: 100 });
    expect(engine.pageRows).toHaveLength(100);
    expect(engine.pageCount).toBe(4);
  });

  it('filters by values, ranges and search, and counts the filtered rows in the footer', () => {
    const engine = engineWith(claims(30));
    engine.setFilter('status', ['approved']);
    expect(engine.filteredRows).toHaveLength(10);
    engine.setFilter('amount', [10, 20]);
    expect(engine.filteredRows.map((r) => r.original.amount)).toEqual([12, 15, 18]);
    expect(engine.footer(columns[1])).toBe('Sum: $45');
    engine.setSearch('claim 1');
    expect(engine.filteredRows.map((r) => r.original.amount)).toEqual([12, 15, 18]);
    engine.setSearch('claim 2');
    expect(engine.filteredRows).toHaveLength(0);
  });

  it("counts a column's value list over the rows the other filters leave, following each change", () => {
    const engine = engineWith(claims(30));
    engine.setFilter('amount', [10, 20]);
    expect(Object.fromEntries(engine.facets('status'))).toEqual({ approved: 3, draft: 8 });
    engine.setFilter('status', ['approved']);
    expect(Object.fromEntries(engine.facets('status'))).toEqual({ approved: 3, draft: 8 });
    expect(Object.fromEntries(engine.facets('tags'))).toEqual({ even: 2, odd: 1, 'prime?': 1 });
    engine.setFilter('amount', [0, 5]);
    expect(Object.fromEntries(engine.facets('status'))).toEqual({ approved: 2, draft: 4 });
    engine.setData(claims(3));
    expect(Object.fromEntries(engine.facets('status'))).toEqual({ approved: 1, draft: 2 });
  });

  it('counts every element of a multi-option cell in the value list and filters by any of them', () => {
    const engine = engineWith(claims(4));
    expect(Object.fromEntries(engine.facets('tags'))).toEqual({ even: 2, odd: 2, 'prime?': 2 });
    engine.setFilter('tags', ['prime?']);
    expect(engine.filteredRows.map((r) => r.original.id)).toEqual(['c1', 'c3']);
  });

  it.each([
    [false, ['b', 'c', 'a', 'd', 'e']],
    [true, ['a', 'c', 'b', 'd', 'e']],
  ])('sorts with missing values last in both directions (descending: %s)', (desc, expected) => {
    const rows = [
      { id: 'a', amount: 30 },
      { id: 'b', amount: 10 },
      { id: 'c', amount: 20 },
      { id: 'd', amount: null },
      { id: 'e', amount: undefined },
    ];
    const engine = new DataTableEngine<(typeof rows)[number]>({ columns: [{ id: 'amount' }] });
    engine.setData(rows);
    engine.patch({ sorting: [{ id: 'amount', desc }] });
    expect(engine.pageRows.map((r) => r.original.id)).toEqual(expected);
    // The same order holds for the rows a filter leaves.
    engine.setFilter('amount', [15, 40]);
    expect(engine.pageRows.map((r) => r.original.id)).toEqual(expected.filter((id) => id === 'a' || id === 'c'));
  });

  it('groups rows and removes the grouped column from the displayed ones', () => {
    const engine = engineWith(claims(6));
    engine.patch({ grouping: ['status'] });
    expect(engine.visibleColumns.map((c) => c.id)).toEqual(['title', 'amount', 'tags']);
    const groups = engine.pageRows.filter((r) => r.getIsGrouped());
    expect(groups.map((g) => [g.groupingValue, g.subRows.length])).toEqual([
      ['approved', 2],
      ['draft', 4],
    ]);
    // Exports write each row once, in the groups' order.
    expect(engine.orderedRows.map((r) => r.original.id)).toEqual(['c0', 'c3', 'c1', 'c2', 'c4', 'c5']);
    // Taken away again (also with a filter changed meanwhile), the rows stand at the top level once more.
    engine.setFilter('amount', [1, 5]);
    engine.patch({ grouping: [] });
    expect(engine.pageRows.map((r) => [r.original.id, r.depth, r.parentId])).toEqual(
      ['c1', 'c2', 'c3', 'c4', 'c5'].map((id) => [id, 0, undefined]),
    );
  });

  it('leaves rows without a value for a grouping column ungrouped at that level when asked', () => {
    // Cost codes in two levels: one row has no second level, one no level at all.
    const rows = [
      { id: '04.10-LAB', first: '04', second: '04.10' },
      { id: '04-MAT', first: '04', second: undefined },
      { id: '04.10-MAT', first: '04', second: '04.10' },
      { id: 'MAT', first: 'MAT', second: '' },
      { id: 'none', first: undefined, second: undefined },
    ];
    const grouped = (ungroupEmpty: boolean) => {
      const engine = new DataTableEngine<(typeof rows)[number]>({
        columns: [{ id: 'id' }, { id: 'first', groupable: true }, { id: 'second', groupable: true }],
        defaultGrouping: ['first', 'second'],
        defaultSorting: [{ id: 'id', desc: false }],
        expanded: true,
        ungroupEmpty,
      });
      engine.setData(rows);
      return engine;
    };
    const ungrouped = grouped(true);
    // Sorted as the budget is: a level's own rows before its groups (a group has no code of its own).
    expect(ungrouped.pageRows.map((r) => `${'  '.repeat(r.depth)}${r.id}`)).toEqual([
      'none',
      'first:04',
      '  04-MAT',
      '  first:04>second:04.10',
      '    04.10-LAB',
      '    04.10-MAT',
      'first:MAT',
      '  MAT',
    ]);
    // A group's rows are still all of its rows; exports still list every row once.
    expect(ungrouped.pageRows[1].getLeafRows().filter((r) => !r.getIsGrouped()).map((r) => r.id).sort()).toEqual(['04-MAT', '04.10-LAB', '04.10-MAT']);
    expect(ungrouped.orderedRows.map((r) => r.id).sort()).toEqual(rows.map((r) => r.id).sort());
    // Without the option each missing value makes a group of its own.
    expect(grouped(false).pageRows.filter((r) => r.getIsGrouped())).toHaveLength(7);
  });

  it('keeps only non-empty parts of the state in a view and restores them', () => {
    const engine = engineWith(claims(6));
    expect(engine.config()).toEqual({});
    engine.patch({ sorting: [{ id: 'amount', desc: true }], columnVisibility: { tags: false } });
    engine.setFilter('status', ['draft']);
    const config = engine.config();
    expect(config).toEqual({
      sorting: [{ id: 'amount', desc: true }],
      columnFilters: [{ id: 'status', value: ['draft'] }],
      columnVisibility: { tags: false },
    });
    engine.reset();
    expect(engine.config()).toEqual({});
    engine.applyConfig(config);
    expect(engine.orderedRows.map((r) => r.original.amount)).toEqual([5, 4, 2, 1]);
    expect(engine.hasExtraHiddenColumns()).toBe(true);
  });
});

describe('row methods made on first use', () => {
  it('share stand-ins until a row is used, then select, expand and list cells as before', () => {
    const engine = new DataTableEngine<Claim>({ columns, defaultGrouping: ['status'], expanded: true });
    engine.setData(claims(6));
    const rows = engine.table.getCoreRowModel().rows;
    expect(rows[0].getIsSelected).toBe(rows[1].getIsSelected);

    rows[1].toggleSelected(true);
    expect(engine.state.rowSelection).toEqual({ c1: true });
    expect(rows.map((r) => r.getIsSelected())).toEqual([false, true, false, false, false, false]);
    expect(rows[1].getIsSelected).not.toBe(rows[2].getIsSelected);

    const groups = () => engine.pageRows.filter((r) => r.getIsGrouped());
    expect(groups().map((g) => [g.id, g.getLeafRows().length])).toEqual([['status:approved', 2], ['status:draft', 4]]);
    expect(groups()[1].getIsSomeSelected()).toBe(true);
    expect(groups()[1].getIsAllSubRowsSelected()).toBe(false);
    groups()[1].toggleExpanded(false);
    expect(engine.pageRows.map((r) => r.id)).toEqual(['status:approved', 'c0', 'c3', 'status:draft']);

    const cells = rows[4].getVisibleCells();
    expect(cells.map((c) => c.column.id)).toEqual(['title', 'amount', 'tags']);
    expect(cells.map((c) => c.getValue())).toEqual(['Claim 4', 4, ['even']]);
  });
});

describe('export', () => {
  it('quotes values holding commas, quotes or line breaks and doubles inner quotes', () => {
    expect(toCsv(['Name', 'Note'], [['Smith, John', 'say "hi"'], ['two\nlines', 'plain']])).toBe(
      'Name,Note\n"Smith, John","say ""hi"""\n"two\nlines",plain',
    );
  });

  it('writes values as text and starts the file with a byte-order mark', async () => {
    expect([exportText(12.5), exportText(true), exportText(null), exportText({ a: 1 })]).toEqual(['12.5', 'true', '', '{"a":1}']);
    expect(exportText(new Date('2026-12-09T03:00:00Z'))).toMatch(/^\d{1,2} Dec 2026$/);
    const bytes = new Uint8Array(await csvBlob(['A'], [['é']]).arrayBuffer());
    expect([...bytes]).toEqual([0xef, 0xbb, 0xbf, 0x41, 0x0a, 0xc3, 0xa9]);
  });
});

describe('footers and chips', () => {
  it.each([
    ['count', 3],
    ['sum', 6],
    ['avg', 2],
    ['min', 1],
    ['max', 3],
  ] as const)('%s drops what is not a number', (aggregation, expected) => {
    expect(aggregate([1, '2', null, 'x', 3, undefined], aggregation)).toBe(expected);
  });

  it.each([
    ['0.1 + 0.2', [0.1, 0.2], 0.3],
    ['a thousand lines of 1.01', Array(1000).fill('1.01'), 1010],
    ['cents against whole dollars', [19.99, 5, '0.01', -4.3], 20.7],
    ['past the range of whole cents in one number', [45_035_996_273_704.96, 45_035_996_273_704.96, 0.08], 90_071_992_547_410],
  ])('adds %s exactly', (_, values, expected) => {
    expect(aggregate(values, 'sum')).toBe(expected);
  });

  it('gives 0 for no numbers and names the aggregation', () => {
    expect(aggregate([], 'max')).toBe(0);
    expect(footerText('avg', 2.5)).toBe('Avg: 2.5');
  });

  it('shows the first two values followed by how many more', () => {
    expect(chipValues(['a', 'b', 'c', 'd'])).toBe('a, b + 2 more');
    expect(chipValues(['a'])).toBe('a');
  });
});
