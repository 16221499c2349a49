/**
 * A long list drawn in a scrolling box keeps only the rows in view (and a few either side) in the
 * document; the rest are stood in for by two spacers of their height, so the box scrolls as if every row
 * were there. Rows have known heights, so where each one starts is a running sum.
 */

/** Where each row starts: `offsets[i]` is the top of row i and `offsets[count]` the height of them all. */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The rows to draw, `start` to `end` (not included), and the heights the spacers above and below hold. */
export interface RowWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

/** The last row starting at or above `y` (0 when none does). */
function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= y) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The rows meeting the view from `top` to `top + height`, with `extra` more rows on either side. */
export function rowWindow(offsets: Float64Array, top: number, height: number, extra: number): RowWindow {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0, before: 0, after: 0 };
  const first = rowAt(offsets, Math.max(0, top));
  const last = rowAt(offsets, Math.max(0, top + height));
  const start = Math.max(0, first - extra);
  const end = Math.min(count, last + 1 + extra);
  return { start, end, before: offsets[start], after: offsets[count] - offsets[end] };
}
