/** Class names shared by the table's menus and popovers. */
export const panelClass =
  'z-50 min-w-48 rounded-md border border-neutral-200 bg-white p-1 text-sm shadow-md dark:border-neutral-700 dark:bg-neutral-900';
export const itemClass =
  'flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 outline-none select-none data-highlighted:bg-neutral-100 dark:data-highlighted:bg-neutral-800';
export const inputClass =
  'h-8 w-full rounded-md border border-neutral-300 bg-transparent px-2 text-sm outline-none focus-visible:border-brand dark:border-neutral-600';
