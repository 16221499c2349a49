import { describe, expect, it } from 'vitest';
import { deepLinkTarget } from './deep-link-target';
import { cleanReturnTo, signInAppAddress } from './return-to';

describe('deepLinkTarget', () => {
  it.each([
    ['vanoku://open/123/456/documents/register', { kind: 'page', path: '/123/456/documents/register' }],
    ['vanoku:////settings', { kind: 'page', path: '/settings' }],
    ['vanoku://any/settings/account?tab=2', { kind: 'page', path: '/settings/account?tab=2' }],
    ['vanoku://dashboard', { kind: 'unhandled' }],
    ['vanoku://', { kind: 'unhandled' }],
    ['vanoku://oauth-callback?token=t&returnTo=%2Fdashboard', { kind: 'sign-in', address: 'vanoku://oauth-callback?token=t&returnTo=%2Fdashboard' }],
  ])('%s', (address, expected) => {
    expect(deepLinkTarget(address)).toEqual(expected);
  });

  it('throws on an address that is not a URL', () => {
    expect(() => deepLinkTarget('not a url')).toThrow();
  });
});

describe('cleanReturnTo', () => {
  it.each([
    [undefined, '/'],
    [42, '/'],
    ['', '/'],
    ['dashboard', '/'],
    ['//evil.example/x', '/'],
    ['/\\evil.example', '/'],
    ['/javascript:alert(1)', '/'],
    ['///JavaScript:alert(1)', '/'],
    ['/data:text/html,x', '/'],
    ['/VBScript:x', '/'],
    ['/settings/account/security', '/settings/account/security'],
    ['/123/456/documents?x=1', '/123/456/documents?x=1'],
  ])('%s becomes %s', (value, expected) => {
    expect(cleanReturnTo(value)).toBe(expected);
  });

  it('builds the desktop and mobile hand-off addresses', () => {
    expect(signInAppAddress('a b', '/x?y=1', 'desktop')).toBe('vanoku://oauth-callback?token=a%20b&returnTo=%2Fx%3Fy%3D1');
    expect(signInAppAddress('t', '/', 'mobile')).toBe('com.vanoku.app://oauth-callback?token=t&returnTo=%2F');
  });
});
