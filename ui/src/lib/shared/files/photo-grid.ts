/** Above this many photos the grid shows a fixed number per row and renders only the rows in view. */
export const VIRTUAL_THRESHOLD = 100;
export const VIRTUAL_PER_ROW = 5;

export interface RowWindow {
  first: number; // first row rendered
  last: number; // one past the last row rendered
  rows: number; // rows in all
}

/** The rows that intersect the viewport, plus `overscan` rows either side. */
export function visibleRows(count: number, perRow: number, rowHeight: number, scrollTop: number, viewport: number, overscan = 2): RowWindow {
  const rows = Math.ceil(count / perRow);
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(rows, Math.ceil((scrollTop + viewport) / rowHeight) + overscan);
  return { first, last: Math.max(first, last), rows };
}

export interface GridPhoto {
  id: string;
  fileName: string;
  thumbnailUrl: string | null;
  contentType?: string | null;
}
