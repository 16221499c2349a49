import { error, redirect } from '@sveltejs/kit';
import { getApiBaseUrl } from '$lib/core/platform';
import { apiFetch } from './client';

export const CONNECTION_MESSAGE = 'Unable to connect to the server. Please check your internet connection.';

const STATUS_MESSAGES: Record<number, string> = {
  403: 'You do not have permission to access this page.',
  404: 'The requested page was not found.',
  500: 'A server error occurred. Please try again later.',
  503: 'The server is temporarily unavailable. Please try again later.',
};

/** The message a page fails with when the service answers with a status that is not OK (401 excepted). */
export function statusMessage(status: number): string {
  return STATUS_MESSAGES[status] ?? `Something went wrong (error ${status}).`;
}

/**
 * Reads a page's data from the service: the reply without its `success` member. A network failure fails
 * the page with 503; 401 sends the window to sign-in; other failures fail the page with their status.
 */
export async function fetchNativeData<T extends Record<string, unknown> = Record<string, unknown>>(path: string): Promise<T> {
  let res: Response;
  try {
    res = await apiFetch(getApiBaseUrl() + path, { credentials: 'include', headers: { Accept: 'application/json' } });
  } catch (cause) {
    console.error(`[fetchNativeData] Network error: ${path}`, cause);
    error(503, CONNECTION_MESSAGE);
  }
  if (!res.ok) {
    console.error(`[fetchNativeData] ${res.status}: ${path}`);
    if (res.status === 401) redirect(302, '/auth');
    error(res.status, statusMessage(res.status));
  }
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    error(500, 'Invalid response from server.');
  }
  if (!body || typeof body !== 'object' || (body as { success?: unknown }).success !== true) {
    error(500, 'Unexpected response from server.');
  }
  const { success: _success, ...data } = body as Record<string, unknown>;
  return data as T;
}
