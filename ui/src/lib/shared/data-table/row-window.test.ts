import { describe, expect, it } from 'vitest';
import { rowOffsets, rowWindow } from './row-window';

// Ten rows: group rows (every fifth, 40 px) and budget rows (50 px) start at
// 0, 40, 90, 140, 190, 240, 280, 330, 380, 430 and end at 480.
const offsets = rowOffsets(10, (i) => (i % 5 === 0 ? 40 : 50));

describe('rows drawn in a scrolling box', () => {
  it('places each row after the heights of those above it', () => {
    expect([...offsets]).toEqual([0, 40, 90, 140, 190, 240, 280, 330, 380, 430, 480]);
  });

  it.each([
    // top, height, extra rows either side, first drawn, after the last drawn
    ['the top of the list', 0, 100, 0, 0, 3],
    ['a view starting inside a row draws that row', 100, 100, 0, 2, 5],
    ['a view ending where a row starts draws that row too', 90, 100, 0, 2, 5],
    ['extra rows either side', 190, 90, 2, 2, 9],
    ['extra rows stop at the ends', 0, 480, 3, 0, 10],
    ['a view scrolled past the end (the list just got shorter) draws the last rows', 2000, 100, 1, 8, 10],
    ['a view before the start (overscrolled) draws the first rows', -50, 60, 0, 0, 1],
  ])('%s', (_, top, height, extra, start, end) => {
    const w = rowWindow(offsets, top, height, extra);
    expect([w.start, w.end]).toEqual([start, end]);
    // The spacers hold exactly the rows not drawn: the box keeps the height of the whole list.
    expect(w.before).toBe(offsets[start]);
    expect(w.before + (offsets[end] - offsets[start]) + w.after).toBe(480);
  });

  it('draws nothing for an empty list', () => {
    expect(rowWindow(rowOffsets(0, () => 50), 0, 500, 3)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});
