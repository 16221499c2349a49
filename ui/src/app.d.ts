// Types shared by the whole app.
import type { LayoutUser, LayoutHeader } from '$lib/core/layout-data';

declare global {
  namespace App {
    interface Error {
      message: string;
    }
    interface PageData {
      user?: LayoutUser | null;
      id?: string | null;
      header?: LayoutHeader | null;
      /** Added by the organisation and project layouts. */
      orgPermissions?: Record<string, unknown>;
      projectPermissions?: Record<string, unknown>;
      project?: { archivedAt?: string | null; [key: string]: unknown };
    }
  }
  interface Window {
    /** Set by the page shell while the desktop splash's fallback timer runs. */
    __vanokuSplashFallback?: ReturnType<typeof setTimeout>;
  }
}

export {};
