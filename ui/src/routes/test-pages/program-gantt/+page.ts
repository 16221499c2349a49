import { error } from '@sveltejs/kit';
import type { PageLoad } from './$types';

// A generated program on the program screen, for the Gantt scrolling benchmark. Its page exists only in test builds (the UI built
// with VITE_VANOKU_TEST_PAGES=1); everywhere else the address is not found.
export const load: PageLoad = async () => {
  if (!import.meta.env.VITE_VANOKU_TEST_PAGES) error(404, 'Not Found');
  const harness = import.meta.env.VITE_VANOKU_TEST_PAGES ? await import('./Harness.svelte') : null;
  return { harness: harness?.default };
};
