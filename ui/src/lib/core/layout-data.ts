import { apiFetch } from '$lib/api/client';
import { inBrowser } from './platform';

/** The signed-in user as the layouts carry it. */
export interface LayoutUser {
  id: string;
  email?: string;
  firstName?: string | null;
  lastName?: string | null;
  verified?: boolean | number;
  organisationId?: string | null;
  [key: string]: unknown;
}

export interface LayoutOrganisation {
  id: string;
  name: string;
  logo?: string | null;
}

export interface LayoutProject {
  organisationId: string;
  organisationName: string;
  projectId: string;
  name: string;
  logo?: string | null;
}

/** The user's organisations and projects and the active organisation. */
export interface LayoutHeader {
  organisations: LayoutOrganisation[];
  projects: LayoutProject[];
  userActiveOrganisation?: LayoutOrganisation | null;
}

export interface RootLayoutData {
  user: LayoutUser | null;
  id: string | null;
  header: LayoutHeader | null;
}

/** Dependency key of the root layout data: invalidating it reloads the signed-in state. */
export const LAYOUT_DEPENDENCY = 'app:layout';
export const LAYOUT_TIMEOUT_MS = 15_000;

let running: AbortController | undefined;

interface LayoutLoadInput {
  data?: Partial<RootLayoutData> | null;
  depends(...deps: `${string}:${string}`[]): void;
}

/**
 * The root level's data: the signed-in user and the header, read from the service. A failed, unreadable or
 * slow (15 s) reply leaves the data as it was; the page carries on without a message.
 */
export async function loadRootLayout({ data, depends }: LayoutLoadInput): Promise<RootLayoutData> {
  const base: RootLayoutData = { user: null, id: null, header: null, ...(data ?? {}) };
  if (!inBrowser() || base.header?.organisations) return base;
  depends(LAYOUT_DEPENDENCY);
  // The first load of a window reads the session too: the start-up sign-in check depends on it.
  sessionStorage.setItem('nativeLayoutReady', 'true');

  running?.abort();
  const controller = new AbortController();
  running = controller;
  const timer = setTimeout(() => controller.abort(), LAYOUT_TIMEOUT_MS);
  try {
    const res = await apiFetch('/api/layout', { headers: { Accept: 'application/json' }, signal: controller.signal });
    if (!res.ok) return base;
    const body = (await res.json()) as { success?: unknown; header?: LayoutHeader; id?: string; user?: LayoutUser };
    if (body?.success !== true || !body.header) return base;
    return { ...base, header: body.header, id: body.id ?? base.id, user: body.user ?? base.user };
  } catch {
    return base;
  } finally {
    clearTimeout(timer);
    if (running === controller) running = undefined;
  }
}
