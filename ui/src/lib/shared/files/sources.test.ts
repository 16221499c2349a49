import { describe, expect, it } from 'vitest';
import { loadFailedText, matchesSearch, PICKER_SOURCES, referenceOf, sourceById } from './sources';

describe('picker sources', () => {
  it.each([
    ['documents', { id: 'd1', documentName: 'Ground floor plan', fileName: 'gf.pdf', size: 2048, contentType: 'application/pdf' }, 'Ground floor plan', 2048],
    ['documents', { id: 'd2', documentName: '', fileName: 'gf-rev-b.pdf' }, 'gf-rev-b.pdf', null],
    ['whiteboards', { id: 'w1', name: 'Crane layout' }, 'Whiteboard: Crane layout', undefined],
    ['meetings', { id: 'm1', number: 4, title: 'Coordination' }, 'Meeting #4 — Coordination', undefined],
    ['procurement', { id: 'k1', packageNumber: 7, title: 'Formwork' }, 'PKG-007 — Formwork', undefined],
    ['photos', { id: 'p1', fileName: 'slab.jpg', fileSize: 99, contentType: 'image/jpeg' }, 'slab.jpg', 99],
  ] as const)('%s record %j attaches as "%s"', (id, record, name, size) => {
    const source = sourceById(id);
    const ref = referenceOf(source, record);
    expect(ref).toMatchObject({ referenceType: source.referenceType, referenceId: record.id, fileName: name });
    // Only documents and photos carry a size and a content type.
    expect(ref.fileSize).toBe(size);
    expect('contentType' in ref).toBe(size !== undefined);
  });

  it('searches the name and the source fields, case-insensitively', () => {
    const docs = sourceById('documents');
    const record = { id: 'd1', documentName: 'Ground floor plan', documentNumber: 'A-101', revision: 'C', fileName: 'gf.pdf' };
    for (const q of ['floor', 'a-101', 'GF.PDF', 'c', '']) expect(matchesSearch(docs, record, q)).toBe(true);
    expect(matchesSearch(docs, record, 'roof')).toBe(false);
  });

  it('lists the latest revision of each document from the register, not its older revisions', () => {
    const reply = {
      documents: {
        allDocuments: [
          { id: 'a1', documentNumber: 'A-1', isOlderRevision: true },
          { id: 'a2', documentNumber: 'A-1', isOlderRevision: false },
          { id: 'b1', documentNumber: 'B-1', isOlderRevision: false },
        ],
      },
    };
    expect(sourceById('documents').records(reply).map((r) => r.id)).toEqual(['a2', 'b1']);
    expect(sourceById('documents').records({})).toEqual([]);
  });

  it('names every source and its failure', () => {
    expect(PICKER_SOURCES).toHaveLength(20);
    expect(loadFailedText(sourceById('method-statements'))).toBe('Failed to load method statements');
    expect(loadFailedText(sourceById('sds'))).toBe('Failed to load safety data sheets');
  });
});
