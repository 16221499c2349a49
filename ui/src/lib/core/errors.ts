/** Errors the router reports, as the global error hook sees them. */
export interface RouterError {
  error: unknown;
  status: number;
  message: string;
  path: string;
  routeId: string | null;
  native: boolean;
}

const FALLBACK_MESSAGE = 'An unexpected error occurred';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Decides what the error page receives. On native platforms, decoding errors of the locally answered route
 * data and not-found reports of the router are swallowed (undefined: no details); every other error reaches
 * the error page with the router's message.
 */
export function reportRouterError({ error, status, message, path, routeId, native }: RouterError): App.Error | undefined {
  const text = errorText(error);
  console.error('[hooks.client] ERROR RECEIVED:', {
    status,
    message,
    error: text,
    stack: error instanceof Error ? error.stack : undefined,
    isNative: native,
    path,
    routeId,
  });
  if (native) {
    if (text.includes('Unexpected end of JSON') || text.includes('Unexpected token') || message.includes('Not Found')) {
      console.log('[hooks.client] Suppressing route-data error on native platform');
      return undefined;
    }
    console.log('[hooks.client] Native platform error NOT suppressed - will show error page');
  }
  console.error('[hooks.client] UNHANDLED ERROR - showing error page:', message || FALLBACK_MESSAGE);
  return { message: message || FALLBACK_MESSAGE };
}
