import { describe, expect, it } from 'vitest';
import { formatFileSize } from './sizes';
import { newId } from './id';

describe('file sizes in binary units', () => {
  it.each([
    [0, 1, '0 B'],
    [1023, 1, '1023 B'],
    [1024, 1, '1.0 KB'],
    [1536, 1, '1.5 KB'],
    [1536, 0, '2 KB'],
    [5 * 1024 * 1024, 2, '5.00 MB'],
    [3.25 * 1024 ** 3, 2, '3.25 GB'],
    [2048 * 1024 ** 3, 0, '2048 GB'],
    [null, 1, ''],
    [-1, 1, ''],
  ])('%s bytes with %i decimals → %s', (bytes, decimals, expected) => {
    expect(formatFileSize(bytes, decimals)).toBe(expected);
  });
});

describe('client identifiers', () => {
  it('are 21 URL-safe characters and differ', () => {
    const ids = new Set(Array.from({ length: 200 }, newId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{21}$/);
  });
});
