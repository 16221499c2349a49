import { beforeEach, describe, expect, it, vi } from 'vitest';
import { reportRouterError } from './errors';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

const report = (native: boolean, error: unknown, message: string, status = 500) =>
  reportRouterError({ error, status, message, path: '/dashboard', routeId: '/dashboard', native });

describe('global error hook', () => {
  it.each([
    ['a truncated route-data reply', new SyntaxError('Unexpected end of JSON input'), 'Internal Error'],
    ['an unreadable route-data reply', new SyntaxError('Unexpected token < in JSON at position 0'), 'Internal Error'],
    ['a not-found report', new Error('no route'), 'Not Found'],
  ])('suppresses %s on native platforms and reports it on the web', (_, error, message) => {
    expect(report(true, error, message)).toBeUndefined();
    expect(report(false, error, message)).toEqual({ message });
  });

  it('passes other errors to the error page with their message or a fallback', () => {
    expect(report(true, new Error('boom'), 'Internal Error')).toEqual({ message: 'Internal Error' });
    expect(console.log).toHaveBeenCalledWith('[hooks.client] Native platform error NOT suppressed - will show error page');
    expect(report(false, 'text thrown', '')).toEqual({ message: 'An unexpected error occurred' });
    expect(console.error).toHaveBeenCalledWith('[hooks.client] ERROR RECEIVED:', expect.objectContaining({ status: 500, path: '/dashboard' }));
  });
});
