/** Page zoom of a window: 0.5 to 2.0 in steps of 0.1, counted in tenths so no floating-point error builds up. */

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2.0;

const tenths = (factor: number): number => Math.round(factor * 10);

/** The next factor, or null at the limit (the command then does nothing). */
export function zoomIn(factor: number): number | null {
  return tenths(factor) >= tenths(MAX_ZOOM) ? null : Math.min(tenths(factor) + 1, tenths(MAX_ZOOM)) / 10;
}

export function zoomOut(factor: number): number | null {
  return tenths(factor) <= tenths(MIN_ZOOM) ? null : Math.max(tenths(factor) - 1, tenths(MIN_ZOOM)) / 10;
}
