import { describe, expect, it } from 'vitest';
import { fileUrl, storageUrl } from './addresses';
import { contentTypeFor, mailAttachmentKey, MULTIPART_THRESHOLD, partCount, partRange, randomKey, registerKey, sanitiseFileName, usesMultipart } from './keys';
import { visibleRows } from './photo-grid';
import { loadRecent, RECENT_LIMIT, rememberRecent, withRecent } from './recent';
import { ReferenceCache, RESOLVE_TTL_MS, type AttachmentReference } from './references';
import { formatAttachmentSize } from './sizes';
import { zoomIn, zoomLabel, zoomOut } from './zoom';

describe('sending in parts', () => {
  it.each([
    [MULTIPART_THRESHOLD, true, 5],
    [MULTIPART_THRESHOLD - 1, false, 5],
    [600 * 1024 * 1024, true, 6],
    [MULTIPART_THRESHOLD + 1, true, 6],
  ])('%i bytes: multipart %s, %i parts', (size, multipart, parts) => {
    expect(usesMultipart(size)).toBe(multipart);
    expect(partCount(size)).toBe(parts);
  });

  it('covers the file with consecutive ranges, the last one short', () => {
    const size = 600 * 1024 * 1024 + 7;
    const ranges = Array.from({ length: partCount(size) }, (_, i) => partRange(i + 1, size));
    expect(ranges[0]).toEqual([0, 104_857_600]);
    for (let i = 1; i < ranges.length; i++) expect(ranges[i][0]).toBe(ranges[i - 1][1]);
    expect(ranges.at(-1)).toEqual([6 * 104_857_600, size]);
  });
});

describe('storage keys', () => {
  it.each([
    ['Level 2 #3 100% final.pdf', 'Level-2-3-100-final.pdf'],
    ['a  \t b', 'a-b'],
    ['--a -- b--', '-a-b-'],
    ['x&{}\\<>*?/$!\'":@+`|=y.txt', 'x-y.txt'],
    ['Ærø plan (rev B).dwg', 'Ærø-plan-(rev-B).dwg'],
  ])('"%s" becomes "%s"', (name, cleaned) => {
    expect(sanitiseFileName(name)).toBe(cleaned);
  });

  it('builds register, helper and mail-attachment keys', () => {
    expect(registerKey('u1', 'Site plan #2.pdf')).toBe('documents/u1-Site-plan-2.pdf');
    expect(randomKey('equipment/service-certificates/', 'cert.final.PDF')).toMatch(/^equipment\/service-certificates\/[A-Za-z0-9_-]{21}\.PDF$/);
    expect(randomKey('p/', 'README')).toMatch(/^p\/[A-Za-z0-9_-]{21}$/);
    expect(mailAttachmentKey('photo.jpeg')).toMatch(/^mail-attachments\/[A-Za-z0-9_-]{21}\.jpeg$/);
  });

  it('derives MIME types from extensions', () => {
    expect(contentTypeFor('MODEL.IFC')).toBe('application/ifc');
    expect(contentTypeFor('sheet.xlsx')).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
    expect(contentTypeFor('no-extension')).toBe('application/octet-stream');
    expect(contentTypeFor('archive.7z')).toBe('application/octet-stream');
  });
});

describe('file addresses', () => {
  it.each([
    [{ fileKey: 'mail-attachments/abc.pdf' }, '/api/files/mail-attachments/abc.pdf'],
    [{ storageKey: 'mail-attachments/x/y z.png' }, '/api/files/mail-attachments/x/y%20z.png'],
    [{ fileKey: 'documents/u1-plan.pdf' }, '/api/files/storage/documents/u1-plan.pdf'],
    [{ fileKey: 'not-mail-attachments/a.pdf' }, '/api/files/storage/not-mail-attachments/a.pdf'],
    [{ url: 'https://files.example.com/a.pdf' }, 'https://files.example.com/a.pdf'],
    [{}, null],
  ])('%j is read from %s', (attachment, url) => {
    expect(fileUrl(attachment)).toBe(url);
  });

  it('adds the view', () => {
    expect(storageUrl('a/b.pdf', 'preview')).toBe('/api/files/storage/a/b.pdf?preview=true');
    expect(storageUrl('a/b.pdf', 'download')).toBe('/api/files/storage/a/b.pdf?download=true');
  });
});

describe('recent attachments', () => {
  const ref = (n: number): AttachmentReference => ({ referenceType: 'document', referenceId: String(n), fileName: `Doc ${n}` });

  it('keeps at most 20, newest first, a re-chosen record once at the top', () => {
    let list: AttachmentReference[] = [];
    for (let i = 1; i <= 25; i++) list = withRecent(list, [ref(i)]);
    expect(list).toHaveLength(RECENT_LIMIT);
    expect(list[0].referenceId).toBe('25');
    expect(list.at(-1)!.referenceId).toBe('6');
    list = withRecent(list, [ref(10)]);
    expect(list).toHaveLength(RECENT_LIMIT);
    expect(list.map((r) => r.referenceId).filter((id) => id === '10')).toHaveLength(1);
    expect(list[0].referenceId).toBe('10');
  });

  it('is kept per project in storage', () => {
    const values = new Map<string, string>();
    const storage = { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v) } as unknown as Storage;
    rememberRecent('p1', [ref(1), ref(2), ref(1)], storage);
    expect(loadRecent('p1', storage).map((r) => r.referenceId)).toEqual(['1', '2']);
    expect([...values.keys()]).toEqual(['vanoku-recent-attachments-p1']);
    expect(loadRecent('p2', storage)).toEqual([]);
  });
});

describe('reference resolution cache', () => {
  it('asks only for references not cached within five minutes', () => {
    let now = 1_000;
    const cache = new ReferenceCache(() => now);
    const a = { referenceType: 'meeting', referenceId: '1' } as const;
    const b = { referenceType: 'permit', referenceId: '1' } as const;
    const file = { referenceType: 'file', referenceId: 'f' } as const;
    expect(cache.missing([a, b, a, file])).toEqual([a, b]);
    cache.put([{ ...a, displayNumber: 'M-1', displayName: 'Kick-off', status: 'open', modulePath: 'meetings/1' }]);
    expect(cache.missing([a, b])).toEqual([b]);
    now += RESOLVE_TTL_MS - 1;
    expect(cache.get(a)?.displayNumber).toBe('M-1');
    now += 1;
    expect(cache.missing([a])).toEqual([a]);
  });
});

describe('sizes and the photo grid', () => {
  it.each([
    [0, '0B'],
    [1023, '1023B'],
    [1024, '1KB'],
    [1535, '1KB'],
    [1536, '2KB'],
    [1024 * 1024 - 1, '1024KB'],
    [1024 * 1024, '1.0MB'],
    [5.25 * 1024 * 1024, '5.3MB'],
  ])('%i bytes show as %s', (bytes, text) => {
    expect(formatAttachmentSize(bytes)).toBe(text);
  });

  it('renders only the rows in view', () => {
    expect(visibleRows(1000, 5, 100, 0, 400, 2)).toEqual({ first: 0, last: 6, rows: 200 });
    expect(visibleRows(1000, 5, 100, 5000, 400, 2)).toEqual({ first: 48, last: 56, rows: 200 });
    expect(visibleRows(1000, 5, 100, 19_900, 400, 2)).toEqual({ first: 197, last: 200, rows: 200 });
  });
});

describe('preview zoom', () => {
  it.each([
    [1, 1.25, 0.75],
    [0.6, 0.75, 0.5],
    [0.25, 0.5, 0.25],
    [4, 4, 3],
    [0.1, 0.25, 0.1],
    [5, 5, 4],
  ])('from %f steps in to %f and out to %f', (from, up, down) => {
    expect(zoomIn(from)).toBe(up);
    expect(zoomOut(from)).toBe(down);
  });
  it('names the scale as a percentage', () => expect(zoomLabel(1.25)).toBe('125%'));
});
