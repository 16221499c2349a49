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
};
