import { describe, expect, it } from 'vitest';
import {
  attachmentSize, autosaveDue, zipName, chosenFrom, composeChanged, defaultChange, deliveryText, flattenThread, recipientOffer, recipientStrings, referenceAttachment, templatesFor, typedMailPrefix, withSignature,
  type ComposeForm, type MailGroup, type ProjectPerson, type TextTemplate, type ThreadNode,
} from './mail';

const person = (id: string, email: string, name = email.split('@')[0]): ProjectPerson => ({ organisationUserId: id, email, name, firstName: name, lastName: '' });
const ana = person('ou-ana', 'ana@builder.example', 'Ana Site');
const ben = person('ou-ben', 'ben@builder.example', 'Ben Office');
const group = (id: string, members: { organisationUserId: string; user: { email: string } | null }[]): MailGroup => ({ id, name: id, members });

describe('recipient strings', () => {
  it('lists chosen people, outside addresses lower-cased, then group members, each once, members without a user skipped', () => {
    const chosen = [{ kind: 'person' as const, person: ana }, { kind: 'external' as const, email: 'Consultant@Outside.Example' }];
    const crew = group('crew', [
      { organisationUserId: 'ou-ana', user: { email: 'ana@builder.example' } },
      { organisationUserId: 'ou-ben', user: { email: 'ben@builder.example' } },
      { organisationUserId: 'ou-gone', user: null },
    ]);
    const office = group('office', [{ organisationUserId: 'ou-ben', user: { email: 'ben@builder.example' } }]);
    expect(recipientStrings(chosen, [crew, office])).toEqual([
      'ana@builder.example|ou-ana',
      'consultant@outside.example',
      'ben@builder.example|ou-ben',
    ]);
  });

  it('turns prefilled strings back into people by membership, else by address, else outside', () => {
    const people = [ana, ben];
    expect(chosenFrom('old@builder.example|ou-ben', people)).toEqual({ kind: 'person', person: ben });
    expect(chosenFrom('ANA@builder.example', people)).toEqual({ kind: 'person', person: ana });
    expect(chosenFrom('x@outside.example', people)).toEqual({ kind: 'external', email: 'x@outside.example' });
  });

  it.each([
    ['a project person typed in full is offered as the person, not invited', 'ben@builder.example', null, ['ou-ben']],
    ['a new address is invited', 'new@outside.example', 'new@outside.example', []],
    ['an address already chosen is not invited again', 'taken@outside.example', null, []],
    ['a partial address is not invited', 'new@outside', null, []],
  ])('%s', (_name, typed, invite, matches) => {
    const offer = recipientOffer(typed, [ana, ben], [{ kind: 'external', email: 'taken@outside.example' }]);
    expect(offer.invite).toBe(invite);
    expect(offer.people.map((p) => p.organisationUserId)).toEqual(matches);
  });
});

describe('signatures and templates', () => {
  it('switching signatures twice leaves exactly one block, the last chosen', () => {
    let body = '<p>Please confirm.</p>';
    body = withSignature(body, { id: 'a-1', content: '<p>Ana</p>' });
    body = withSignature(body, { id: 'b-2', content: '<p>Ben</p>' });
    expect(body.match(/mail-sig-start-/g)).toHaveLength(1);
    expect(body).toContain('<p class="mail-sig-start-b2" hidden></p><p>Ben</p><p class="mail-sig-end-b2" hidden></p>');
    expect(body).not.toContain('Ana');
    expect(body.startsWith('<p>Please confirm.</p><p></p>')).toBe(true);
  });

  it('offers a template limited to another type only when that type is chosen (all when none is)', () => {
    const templates: TextTemplate[] = [
      { id: 'all', name: 'All', content: '', mailTypeIds: null, scope: 'User' },
      { id: 'rfi', name: 'RFI only', content: '', mailTypeIds: ['t-rfi'], scope: 'Project' },
    ];
    expect(templatesFor(templates, 't-notice').map((t) => t.id)).toEqual(['all']);
    expect(templatesFor(templates, 't-rfi').map((t) => t.id)).toEqual(['all', 'rfi']);
    expect(templatesFor(templates, '').map((t) => t.id)).toEqual(['all', 'rfi']);
  });
});

describe('thread, sizes and changes', () => {
  const node = (id: string, from: string, children: ThreadNode[] = []): ThreadNode => ({
    id, mailNumber: id, subject: id, status: null, fromUser: from.includes('@') ? null : { firstName: from, lastName: null, email: `${from}@x.example` },
    fromName: from, inboundFromEmail: from.includes('@') ? from : null, mailType: { id: 't', name: 'RFI' }, dateCreated: '', isDraft: 0, children,
  });

  it('flattens the tree with each mail after the one it answers, naming its sender or inbound address', () => {
    const tree = [node('1', 'Ana', [node('2', 'out@side.example', [node('3', 'Ana')]), node('4', 'Ben')])];
    expect(flattenThread(tree).map((e) => [e.node.id, e.replyToName])).toEqual([
      ['1', null], ['2', 'Ana'], ['3', 'out@side.example'], ['4', 'Ana'],
    ]);
  });

  it.each([[1024 * 1024, '1.00MB'], [1536 * 1024, '1.50MB'], [2048, '2KB'], [1024 * 1024 - 1, '1024KB']])('%d bytes show as %s', (bytes, shown) => {
    expect(attachmentSize(bytes)).toBe(shown);
  });

  it('counts the body as changed only when its text changes', () => {
    const opened: ComposeForm = { mailType: 't', to: [], cc: [], response: null, responseDate: null, status: null, subject: '', body: '<p>Hi</p>',
      attachments: [], customFields: {}, parentId: null, editId: null };
    expect(composeChanged({ ...opened, body: '<p><strong>Hi</strong></p>' }, opened)).toBe(false);
    expect(composeChanged({ ...opened, body: '<p>Hi there</p>' }, opened)).toBe(true);
    expect(composeChanged({ ...opened, to: ['a@b.example'] }, opened)).toBe(true);
  });
});

describe('e-mail delivery', () => {
  it.each([
    [null, null],
    [{ status: 'kept', attempts: 0, error: null, sentAt: null }, null],
    [{ status: 'queued', attempts: 0, error: null, sentAt: null }, 'E-mail waiting to be sent'],
    [{ status: 'sent', attempts: 2, error: null, sentAt: '2026-01-02T03:04:05.000Z' }, 'E-mail sent'],
    [{ status: 'retrying', attempts: 1, error: 'SMTP delivery failed: Couldn\'t connect to server', sentAt: null },
      "E-mail not delivered yet, will retry (1 attempt): SMTP delivery failed: Couldn't connect to server"],
    [{ status: 'failed', attempts: 8, error: 'SMTP delivery failed: Timeout', sentAt: null }, 'E-mail could not be delivered (8 attempts): SMTP delivery failed: Timeout'],
  ] as const)('%o reads %s', (delivery, text) => {
    expect(deliveryText(delivery)).toBe(text);
  });
});

describe('default signatures', () => {
  const sig = (id: string, n: number, r: number, f: number) => ({ id, name: id, content: `<p>${id}</p>`, isDefaultNew: n, isDefaultReply: r, isDefaultForward: f });
  const formal = sig('formal', 1, 0, 1);
  const short = sig('short', 0, 1, 0);
  it.each([
    ['reply', 'formal', { kind: 'set', signature: { ...formal, isDefaultReply: 1 } }],
    ['new', 'short', { kind: 'set', signature: { ...short, isDefaultNew: 1 } }],
    ['new', 'formal', null],
    ['forward', '', { kind: 'clear' }],
    ['reply', '', { kind: 'clear' }],
    ['new', 'gone', null],
  ] as const)('%s default chosen as "%s"', (context, chosen, expected) => {
    expect(defaultChange([formal, short], context, chosen)).toEqual(expected);
  });
  it('clears nothing when the context has no default', () => {
    expect(defaultChange([short], 'forward', '')).toBeNull();
  });
});

describe('autosave', () => {
  const base: ComposeForm = {
    mailType: 'rfi', to: ['ana@builder.example|ou-ana'], cc: [], response: '', responseDate: null, status: '', subject: 'Grid A',
    body: '<p>Level?</p>', attachments: [], customFields: {}, parentId: null, editId: null,
  };
  it.each([
    ['an unchanged form', {}, false],
    ['a changed body', { body: '<p>Level at grid A?</p>' }, true],
    ['a changed subject', { subject: 'Grid B' }, true],
    ['no type', { mailType: '', body: '<p>x</p>' }, false],
    ['no recipient', { to: [], body: '<p>x</p>' }, false],
    ['a blank subject', { subject: '  ' }, false],
    ['only tags changed in the body', { body: '<p><strong>Level?</strong></p>' }, false],
  ] as const)('%s: %s', (_name, change, due) => {
    expect(autosaveDue({ ...base, ...change } as ComposeForm, base)).toBe(due);
  });
});

describe('zip names', () => {
  it.each([
    [{ id: 'm1', mailNumber: 'BLD-RFI-0007', subject: 'Grid A' }, 'Attachments', '050326 BLD-RFI-0007 Grid A - Attachments.zip'],
    [{ id: 'm2', mailNumber: null, subject: 'Draft note' }, 'Documents', '050326 m2 Draft note - Documents.zip'],
  ] as const)('%o', (mail, what, name) => {
    expect(zipName(mail as { id: string; mailNumber: string | null; subject: string }, what, new Date(2026, 2, 5))).toBe(name);
  });
});

describe('references picked for a mail', () => {
  it.each([
    ['document', 'S-101 Slab plan', 2048, { attachmentType: 'document-reference', name: 'Document: S-101 Slab plan', size: 2048 }],
    ['method_statement', 'SWMS 4 Crane lift', 99, { attachmentType: 'method-statement-reference', name: 'Method statement: SWMS 4 Crane lift' }],
    ['project-photo', 'north.jpg', 10, { attachmentType: 'photo-reference', name: 'Photo: north.jpg' }],
    ['site_diary', 'Tuesday', null, { attachmentType: 'site-diary-reference', name: 'Site diary: Tuesday' }],
    ['meeting', 'Meeting #3 — Coordination', null, { attachmentType: 'meeting-reference', name: 'Meeting: Meeting #3 — Coordination' }],
  ])('a %s reference becomes its typed attachment, only documents keeping a size', (referenceType, fileName, fileSize, expected) => {
    expect(referenceAttachment({ referenceType, referenceId: 'r1', fileName, fileSize })).toEqual({ ...expected, referenceId: 'r1' });
  });

  it.each([
    ['hq-2', 8, 'HQ2'],
    ['abcdefghij', 8, 'ABCDEFGH'],
    ['var', 10, 'VAR'],
    ['r f i!', 10, 'RFI'],
  ])('a prefix typed as %s is kept as letters and digits in upper case', (typed, max, kept) => {
    expect(typedMailPrefix(typed, max)).toBe(kept);
  });
});
