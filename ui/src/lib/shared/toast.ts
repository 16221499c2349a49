import { toast as sonner } from 'svelte-sonner';

/** Short notices in the root layout's notification area: success, error, warning, info and loading. */
export const toast = {
  success: (message: string, description?: string) => sonner.success(message, { description }),
  error: (message: string, description?: string) => sonner.error(message, { description }),
  warning: (message: string, description?: string) => sonner.warning(message, { description }),
  info: (message: string, description?: string) => sonner.info(message, { description }),
  /** Shows a spinner until dismissed or replaced (pass its id to a later toast). */
  loading: (message: string, description?: string) => sonner.loading(message, { description }),
  dismiss: (id?: string | number) => sonner.dismiss(id),
  /** A success notice followed at once by a full page load: shown now, and again by the next page, so it is not lost with this one. */
  successBeforeLoad: (message: string) => {
    sonner.success(message);
    try {
      sessionStorage.setItem(CARRIED_KEY, message);
    } catch {
      // Without storage the notice is only shown until the page goes.
    }
  },
};

const CARRIED_KEY = 'vanoku-carried-toast';

/** Shows the notice the previous page left with `successBeforeLoad`, once. */
export function showCarriedToast(): void {
  try {
    const message = sessionStorage.getItem(CARRIED_KEY);
    sessionStorage.removeItem(CARRIED_KEY);
    if (message) sonner.success(message);
  } catch {
    // Nothing carried.
  }
}
