import { describe, expect, it } from 'vitest';
import { DataTableEngine } from '$lib/shared/data-table';
import {
  autoSelection, duplicateNumbers, duplicateText, fillExtracted, learnPatterns, nextRevisionLabel, numberBadge, parkHint, registerHint, registerPageData, registerSearchText, registerSize,
  type CatalogueEntry, type EditableFields, type RegisterRow,
} from './register';

describe('nextRevisionLabel', () => {
  it.each([
    ['1', '2'], ['09', '10'], ['99', '100'], ['A', 'B'], ['Z', 'AA'], ['AZ', 'BA'], ['AB', 'AC'], ['ZZ', 'AAA'],
    ['1Z', '2A'], ['1A', '1B'], ['2AB', '2AC'], ['P1', 'P1A'], ['C01', 'C01A'], ['', 'A'], ['2AZ', null],
  ])('%s proposes %s', (label, next) => {
    expect(nextRevisionLabel(label)).toBe(next);
  });
});

describe('registerPageData', () => {
  const row = (id: string, documentNumber: string, revision: string, isOlderRevision: boolean, revisionDate: string | null = null) =>
    ({ id, documentNumber, revision, revisionDate, isOlderRevision, hasMail: false }) as RegisterRow;
  const reply = {
    documents: {
      allDocuments: [
        row('a1', 'A-1', '1', true, '2026-01-02T00:00:00.000Z'),
        row('a2', 'A-1', '2', true),
        row('a3', 'A-1', '3', false, '2026-03-04T00:00:00.000Z'),
        row('p1', '__proto__', 'A', false),
        row('s1', 'S-9', 'B', false),
      ],
    },
    documentStatuses: [], documentTypes: [], documentDisciplines: [], organisations: [],
    permissions: { canUpload: true, canRegister: true, canDelete: false },
    project: { id: 'p', name: 'Tower', archivedAt: null },
  };

  it('lists the latest revision of each chain apart and keeps every revision', () => {
    const data = registerPageData(reply);
    expect(data.documents.data.map((r) => r.id)).toEqual(['a3', 'p1', 's1']);
    expect(data.documents.allDocuments).toBe(reply.documents.allDocuments);
    expect(data.permissions).toEqual(reply.permissions);
  });

  it('gives each number its chain oldest first, whatever the number', () => {
    const { revisionHistory } = registerPageData(reply);
    expect(Object.keys(revisionHistory)).toEqual(['A-1', '__proto__', 'S-9']);
    expect(revisionHistory['A-1']).toEqual([
      { documentId: 'a1', revision: '1', revisionDate: '2026-01-02T00:00:00.000Z', hasMail: false },
      { documentId: 'a2', revision: '2', revisionDate: null, hasMail: false },
      { documentId: 'a3', revision: '3', revisionDate: '2026-03-04T00:00:00.000Z', hasMail: false },
    ]);
    expect(revisionHistory['__proto__'].map((e) => e.documentId)).toEqual(['p1']);
    expect(revisionHistory['X-0']).toBeUndefined();
  });
});

describe('registerSize', () => {
  it.each([
    [1024, '1.0 KB'], [1572864, '1.5 MB'], [512, '512.0 B'], [null, '- -'], [undefined, '- -'], [Number.NaN, '- -'],
  ])('%s shows as %s', (bytes, text) => {
    expect(registerSize(bytes as number | null | undefined)).toBe(text);
  });
});

describe('the batch number check', () => {
  it('counts duplicate numbers, not files, trimmed and without empty ones', () => {
    const d = duplicateNumbers(['A-1', ' A-1', 'A-1', 'B-2', 'B-2', 'C-3', '', ' ']);
    expect([...d]).toEqual([['A-1', 3], ['B-2', 2]]);
    expect(duplicateText(d)).toBe(
      'Duplicate Doc Numbers in this batch: "A-1" (3 files), "B-2" (2 files). Each document must have a unique Doc Number before it can be registered.',
    );
  });

  it('badges each number by what the register answered', () => {
    const dup = duplicateNumbers(['D-1', 'D-1']);
    const known = new Map<string, { revision?: string } | null>([['N-1', null], ['E-1', { revision: 'C' }], ['E-2', {}]]);
    expect(numberBadge('X', dup, known)).toBeNull();
    expect(numberBadge('D-1', dup, known)?.text).toBe('Duplicate');
    expect(numberBadge('U-1', dup, known)?.text).toBe('…');
    expect(numberBadge('N-1', dup, known)?.text).toBe('New');
    expect(numberBadge('E-1', dup, known)?.text).toBe('Rev C');
    expect(numberBadge('E-2', dup, known)?.text).toBe('Existing');
  });
});

describe('readiness hints', () => {
  const ready = { uploadStatus: 'success' as const, unsaved: false };
  it('registers only when every item of the batch is ready', () => {
    expect(registerHint([ready, ready], 1)).toEqual({ ok: true, text: 'All 2 documents are ready for registration' });
    expect(registerHint([ready, { uploadStatus: 'uploaded', unsaved: true }], 1)).toEqual({
      ok: false,
      text: 'Cannot register: 1 is unsaved. Click "Save Changes" to make the document ready.',
    });
    expect(registerHint([ready, { uploadStatus: 'uploading', unsaved: false }, { uploadStatus: 'error', unsaved: false }], 1).text).toBe(
      'Cannot register: 1 is uploading, 1 has errors. All documents must have "Ready" status and Selected.',
    );
    expect(registerHint([ready], 0).text).toBe('No documents to register');
  });

  it('parks counting only the selected items', () => {
    expect(parkHint([ready], 3)).toEqual({ ok: true, text: 'Save 1 document in temporary files' });
    expect(parkHint([], 3).text).toBe('Select documents to save in temporary files');
    expect(parkHint([{ uploadStatus: 'uploaded', unsaved: false }, { uploadStatus: 'uploaded', unsaved: false }], 2).text).toBe(
      'Cannot save: 2 need completion. All selected documents must have "Ready" status.',
    );
  });
});

describe('tiles', () => {
  const row = (documentNumber: string, discipline: string | null, fileName = `${documentNumber}.pdf`) =>
    ({ id: documentNumber, documentNumber, documentName: `Sheet ${documentNumber}`, fileName, discipline }) as unknown as import('./register').RegisterRow;

  it('search file name, name and number; groups sort by key with empty keys as No Value', async () => {
    const { groupTiles, searchTiles } = await import('./tiles');
    const rows = [row('S-1', 'Structural'), row('A-1', 'Architecture', 'plan.pdf'), row('X-1', null)];
    expect(searchTiles(rows, 'PLAN').map((r) => r.id)).toEqual(['A-1']);
    expect(searchTiles(rows, 'sheet s-1').map((r) => r.id)).toEqual(['S-1']);
    expect(groupTiles(rows, 'discipline').map((g) => [g.key, g.rows.map((r) => r.id)])).toEqual([
      ['Architecture', ['A-1']], ['No Value', ['X-1']], ['Structural', ['S-1']],
    ]);
  });
});

describe('splitting multi-page PDFs', () => {
  it('counts pages, makes one single-page PDF per page named after the file, and counts an unreadable PDF as one page', async () => {
    const { PDFDocument } = await import('pdf-lib');
    const { pageCount, pageFileName, splitPdf, splitQuestion } = await import('./split');
    const doc = await PDFDocument.create();
    for (const size of [[100, 200], [300, 400], [500, 600]] as const) doc.addPage([...size]);
    const file = new File([(await doc.save()) as BlobPart], 'Sheets.PDF', { type: 'application/pdf' });
    expect(await pageCount(file)).toBe(3);
    const parts = await splitPdf(file);
    expect(parts.map((p) => p.name)).toEqual(['Sheets_page_1.pdf', 'Sheets_page_2.pdf', 'Sheets_page_3.pdf']);
    for (const [i, part] of parts.entries()) {
      const read = await PDFDocument.load(await part.arrayBuffer());
      expect(read.getPageCount()).toBe(1);
      expect(read.getPage(0).getWidth()).toBe([100, 300, 500][i]);
    }
    expect(await pageCount(new File(['not a pdf'], 'broken.pdf'))).toBe(1);
    expect(pageFileName('plan.pdf', 2)).toBe('plan_page_2.pdf');
    expect(splitQuestion([{ name: 'a.pdf', pages: 3 }])).toBe('"a.pdf" has 3 pages. Split it into 3 individual documents, or keep as a single combined PDF?');
    expect(splitQuestion([{ name: 'a.pdf', pages: 3 }, { name: 'b.pdf', pages: 2 }])).toBe(
      '2 of your PDFs have multiple pages — split them into individual documents, or keep as combined PDFs?',
    );
  });
});

describe('learned patterns', () => {
  it.each([
    ['A-101', 'Single letter prefix with hyphen and 3 digits (e.g., "A-101")'],
    ['S-12', 'Single letter prefix with hyphen and 2 digits (e.g., "S-12")'],
    ['AR-101', 'Two letter prefix with hyphen and 3 digits (e.g., "AR-101")'],
    ['A-101-02', 'Letter prefix with hyphen, 3 digits, hyphen, and 2 digit sub-number (e.g., "A-101-02")'],
    ['DW-A-101', 'Two letter type, letter discipline, and 3 digits (e.g., "DW-A-101")'],
    ['PRJ-ARC-DWG-0001', 'Alphanumeric with hyphens (e.g., "PRJ-ARC-DWG-0001")'],
    ['a_101/2', 'Similar format to "a_101/2"'],
  ])('describes the number %s', (number, format) => {
    expect(learnPatterns({ documentNumber: number })?.patterns.documentNumberFormat).toBe(format);
  });

  it.each([
    [' c ', 'letter'], ['03', 'number'], ['P2', 'mixed'],
  ])('reads the revision %j as a %s', (revision, format) => {
    expect(learnPatterns({ Revision: revision })?.patterns.revisionFormat).toBe(format);
  });

  it.each([
    ['2026-03-12', 'YYYY-MM-DD'], ['14/03/2026', 'DD/MM/YYYY'], ['03/14/2026', 'MM/DD/YYYY'], ['03/04/2026', 'DD/MM/YYYY'], ['12 Mar 2026', 'text'],
  ])('reads the date %s as %s', (date, format) => {
    expect(learnPatterns({ revisionDate: date })?.patterns.dateFormat).toBe(format);
  });

  it('names what it learned and learns nothing from an empty result', () => {
    const learned = learnPatterns({ 'Document Number': 'M-301', revision: 'P2', discipline: 'Mechanical', type: 'Drawing', revisionDate: '' });
    expect(learned?.learned).toEqual(['doc number format', 'revision format', 'discipline']);
    expect(learned?.patterns).toMatchObject({ documentNumberExample: 'M-301', revisionExample: 'P2', discipline: 'Mechanical', documentType: 'Drawing' });
    expect(learned?.patterns.dateFormat).toBeUndefined();
    // A type alone is not a pattern worth sending.
    expect(learnPatterns({ documentNumber: '', revision: ' ', type: 'Drawing' })).toBeNull();
  });
});

describe('filling the fields after processing', () => {
  const entry = (id: string, name: string): CatalogueEntry => ({ id, name, description: null, projectId: 'p', level: 'project' });
  const catalogue = {
    documentTypes: [entry('t1', 'Drawing'), entry('t2', 'Report')],
    documentStatuses: [entry('s1', 'Approved'), entry('s2', 'For Construction'), entry('s3', 'For Review')],
    documentDisciplines: [entry('d1', 'General'), entry('d2', 'Structural')],
  };

  it.each([
    ['names held either way', { type: 'Drawings', discipline: 'structural', status: '' }, { typeId: 't1', statusId: 's3', disciplineId: 'd2' }],
    ['nothing read', { type: '', discipline: '', status: '' }, { statusId: 's3' }],
  ])('chooses catalogue entries: %s', (_, extracted, chosen) => {
    expect(autoSelection(extracted, catalogue)).toEqual(chosen);
  });

  it('takes the extracted status, then the first, when no status reads like a review', () => {
    const statuses = [entry('s1', 'Approved'), entry('s2', 'For Construction')];
    expect(autoSelection({ type: '', discipline: '', status: 'FOR CONSTRUCTION' }, { ...catalogue, documentStatuses: statuses }).statusId).toBe('s2');
    expect(autoSelection({ type: '', discipline: '', status: '' }, { ...catalogue, documentStatuses: statuses }).statusId).toBe('s1');
  });

  it('fills only what the user has not typed', () => {
    const saved: EditableFields = { documentNumber: 'DOC-x', title: 'sheet.pdf', typeId: '', revision: '1', revisionDate: '', statusId: '', disciplineId: '', authorOrganisationId: 'o', notes: '' };
    const typed = { ...saved, revision: 'B', disciplineId: 'd1' };
    const next = fillExtracted(typed, saved, { documentNumber: ' S-100 ', revision: 'C', revisionDate: '2026-03-14', title: '' }, { typeId: 't1', disciplineId: 'd2' });
    expect(next).toEqual({ ...saved, documentNumber: 'S-100', revision: 'B', revisionDate: '2026-03-14', typeId: 't1', disciplineId: 'd1' });
  });
});

describe('the register search', () => {
  const row = (id: string, over: Partial<RegisterRow>) =>
    ({ id, documentName: 'Plan', documentNumber: 'X-1', status: null, organisation: 'Builder', type: 'Drawing', author: { name: 'Unknown' }, ...over }) as RegisterRow;
  const rows = [
    row('a', { documentName: 'Ground Floor Plan', documentNumber: 'A-101', status: 'For Review', author: { name: 'Alex Moreno' }, organisation: 'Northbridge' }),
    row('b', { documentName: 'Footing Details', documentNumber: 'S-201', status: 'Approved', author: { name: 'Sam Okafor' }, organisation: 'Structa' }),
  ];

  it.each([
    ['ground floor', ['a']], ['s-201', ['b']], ['for review', ['a']], ['okafor', ['b']], ['northbridge', ['a']], ['drawing', []], ['plan', ['a']],
  ])('%s finds %j', (needle, found) => {
    const engine = new DataTableEngine<RegisterRow>({ columns: [{ id: 'documentName', searchText: registerSearchText }, { id: 'type' }], searchColumn: 'documentName' });
    engine.setData(rows);
    engine.setSearch(needle);
    expect(engine.filteredRows.map((r) => r.original.id)).toEqual(found);
  });
});
