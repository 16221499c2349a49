import { describe, expect, it } from 'vitest';
import { pdfPages } from '$lib/shared/pdf/read-back';
import type { MailItem } from './mail';
import { bodyText, mailDocument } from './pdf';

const mail: MailItem = {
  id: 'm1', mailNumber: 'BLD-RFI-0007', subject: 'Slab edge detail', isDraft: 0,
  body: '<p>Please confirm the <strong>edge</strong> detail &amp; set-out.</p><ul><li>Grid A</li><li>Grid B</li></ul><p class="mail-sig-start-x" hidden></p><p>Ana Site</p><p class="mail-sig-end-x" hidden></p>',
  mailType: { id: 't', name: 'RFI' }, status: { id: 's', name: 'Open', mailStatusStyle: 'warning' }, response: { id: 'r', name: 'Approved' },
  responseDate: '2026-12-20', dateCreated: '2026-12-16T09:30:00.000Z', fromUser: { firstName: 'Ana', lastName: 'Site', email: 'ana@builder.example' },
  fromName: 'Ana Site', fromEmail: 'ana@builder.example', fromOrganisation: 'Builder', inboundFromEmail: null, type: 'outbound', parentId: null,
  recipients: [
    { type: 'to', email: 'ben@eng.example', name: 'Ben Engineer', organisation: 'Engineers', organisationUserId: 'ou', external: false },
    { type: 'cc', email: 'c@outside.example', name: 'c@outside.example', organisation: 'External', organisationUserId: null, external: true },
  ],
  attachments: [{ id: 'a', attachmentType: 'document-reference', name: 'S-101 (C) Slab plan', size: 2 * 1024 * 1024, referenceId: 'd' }],
  customFieldValues: [{ id: 'f', name: 'Drawing', fieldType: 'text', value: 'S-101' }],
};

describe('mail PDF', () => {
  it('reads back with number, subject, people, status, response, custom fields, message and attachments', async () => {
    const text = pdfPages((await mailDocument(mail, 'Tower')).bytes()).join('\n');
    for (const expected of ['BLD-RFI-0007', 'Slab edge detail', 'Tower', 'Ana Site (Builder)', 'Ben Engineer (Engineers)', 'c@outside.example (External)',
      'Open', 'Approved', '2026-12-20', 'Drawing: S-101', 'Please confirm the edge detail & set-out.', '- Grid A', 'S-101 (C) Slab plan', '2.00MB', 'Attachments (1)'])
      expect(text).toContain(expected);
  });

  it('keeps the signature text but not its hidden markers', () => {
    expect(bodyText(mail.body)).toBe('Please confirm the edge detail & set-out.\n- Grid A\n- Grid B\nAna Site');
  });
});
