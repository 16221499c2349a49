/** The zoom steps of the file preview; "fit" shows the whole file in the dialog. */
export const ZOOM_STEPS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;

/** The next step above the scale shown now; past the largest step the scale stays. */
export function zoomIn(scale: number): number {
  return ZOOM_STEPS.find((s) => s > scale + 1e-6) ?? Math.max(scale, ZOOM_STEPS[ZOOM_STEPS.length - 1]);
}

/** The next step below the scale shown now; below the smallest step the scale stays. */
export function zoomOut(scale: number): number {
  return [...ZOOM_STEPS].reverse().find((s) => s < scale - 1e-6) ?? Math.min(scale, ZOOM_STEPS[0]);
}

/** "125%". */
export function zoomLabel(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}
