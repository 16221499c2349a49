import { describe, expect, it } from 'vitest';
import { categoryFromName, displayNameOf, personalKey } from '$lib/settings/personal-documents';
import { addDialogTexts, catalogueKind, catalogueMessages, deleteQuestion, entryBody, levelTag } from './settings';

describe('document settings texts', () => {
  it.each([
    ['types', 'Document type added successfully', 'Default document types created successfully', 'Failed to delete document type'],
    ['statuses', 'Document status added successfully', 'Default document statuses created successfully', 'Failed to delete document status'],
    ['disciplines', 'Document discipline added successfully', 'Default document disciplines created successfully', 'Failed to delete document discipline'],
  ] as const)('%s: the toasts name the catalogue', (kind, added, defaults, deleteFailed) => {
    const said = catalogueMessages(kind);
    expect([said.added, said.defaults, said.deleteFailed]).toEqual([added, defaults, deleteFailed]);
  });

  it('words the add dialog for the place and the question before a deletion', () => {
    expect(addDialogTexts('types', false)).toMatchObject({
      title: 'Add Document Type', description: 'Create a new document type template for your organisation', action: 'Add Type', custom: 'Add Custom Type',
    });
    expect(addDialogTexts('statuses', true)).toMatchObject({ title: 'Add Document Status', custom: 'Add Custom Status' });
    expect(addDialogTexts('disciplines', true).description).toBe('Create a new discipline template for your project');
    expect(deleteQuestion('types')).toBe('Are you sure you want to delete this document type? This action cannot be undone.');
  });

  it('tags organisation entries "Org" and reads the section from the address', () => {
    expect([levelTag({ level: 'organisation' }), levelTag({ level: 'project' })]).toEqual(['Org', 'Project']);
    expect([catalogueKind('statuses'), catalogueKind('nonsense'), catalogueKind(null)]).toEqual(['statuses', 'types', 'types']);
  });

  it('sends an empty description as null, the style only for statuses and the project only when there is one', () => {
    const fields = { name: '  Drawing ', description: '  ', style: 'warning' as const };
    expect(entryBody('types', fields, { organisationId: 'o' })).toEqual({ name: 'Drawing', description: null, organisationId: 'o' });
    expect(entryBody('statuses', { ...fields, description: 'Issued' }, { organisationId: 'o', projectId: 'p' })).toEqual({
      name: 'Drawing', description: 'Issued', documentStatusStyle: 'warning', organisationId: 'o', projectId: 'p',
    });
  });
});

describe('personal documents', () => {
  it.each([
    ['White Card.pdf', 'license'],
    ['Driver LICENCE scan.jpg', 'license'],
    ['Cert IV Qualification.pdf', 'qualification'], // qualification words come before certificate words
    ['Licence certificate.pdf', 'license'],
    ['first-aid-cert.pdf', 'certificate'],
    ['Diploma qual.pdf', 'qualification'],
    ['Qualification certificate.pdf', 'qualification'],
    ['notes.txt', 'other'],
  ])('%s is filed under %s', (name, category) => {
    expect(categoryFromName(name)).toBe(category);
  });

  it('shows a file by its name without the last extension and keeps it under the owner\'s key', () => {
    expect([displayNameOf('a.b.pdf'), displayNameOf('README'), displayNameOf('.hidden')]).toEqual(['a.b', 'README', '.hidden']);
    expect(personalKey('u1', 'scan.PDF')).toMatch(/^personal-documents\/u1\/[A-Za-z0-9_-]+\.PDF$/);
    expect(personalKey('u1', 'noext')).toMatch(/^personal-documents\/u1\/[A-Za-z0-9_-]+$/);
  });
});
