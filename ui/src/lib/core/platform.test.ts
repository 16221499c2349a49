import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(() => Promise.resolve()) }));
vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_VANOKU_SERVICE_ORIGIN: 'https://service.example.test/' } }));

/** Loads the platform layer afresh inside a page of the given kind. */
async function platformIn(kind: 'desktop' | 'mobile' | 'web') {
  vi.resetModules();
  vi.clearAllMocks();
  const win: Record<string, unknown> = { location: { assign: vi.fn(), replace: vi.fn() } };
  if (kind === 'desktop') win.__VANOKU__ = { platform: 'desktop', invoke: vi.fn(), listen: vi.fn() };
  if (kind === 'mobile') win.__VANOKU_MOBILE__ = { isNativePlatform: () => true };
  vi.stubGlobal('window', win);
  vi.stubGlobal('document', {});
  return { win, ...(await import('./platform')), navigation: await import('$app/navigation') };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('platform detection', () => {
  it.each([
    ['desktop', { desktop: true, mobile: false, web: false, native: true, base: 'https://service.example.test' }],
    ['mobile', { desktop: false, mobile: true, web: false, native: true, base: 'https://service.example.test' }],
    ['web', { desktop: false, mobile: false, web: true, native: false, base: '' }],
  ] as const)('%s', async (kind, expected) => {
    const p = await platformIn(kind);
    expect(p.getPlatform()).toBe(kind);
    expect({ desktop: p.isDesktop(), mobile: p.isMobile(), web: p.isWeb(), native: p.isNativePlatform(), base: p.getApiBaseUrl() }).toEqual(expected);
  });

  it('is web outside a browser', async () => {
    vi.resetModules();
    const { detectPlatform } = await import('./platform');
    expect(detectPlatform(undefined)).toBe('web');
  });

  it('ignores a mobile bridge that reports no native platform', async () => {
    const { detectPlatform } = await import('./platform');
    expect(detectPlatform({ __VANOKU_MOBILE__: { isNativePlatform: () => false } } as never)).toBe('web');
  });
});

describe('resolveUrl', () => {
  const cases: [string, string, string][] = [
    // address, on the desktop, on the web
    ['/api/layout', 'https://service.example.test/api/layout', '/api/layout'],
    ['/api/files/storage/projects/a/b.pdf', 'https://service.example.test/api/files/storage/projects/a/b.pdf', '/api/files/storage/projects/a/b.pdf'],
    ['https://cdn.example.test/x.png', 'https://cdn.example.test/x.png', 'https://cdn.example.test/x.png'],
    ['http://127.0.0.1:8787/api/x', 'http://127.0.0.1:8787/api/x', 'http://127.0.0.1:8787/api/x'],
    ['blob:app://localhost/1234', 'blob:app://localhost/1234', 'blob:app://localhost/1234'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
  ];
  it.each(cases)('%s', async (address, desktop, web) => {
    expect((await platformIn('desktop')).resolveUrl(address)).toBe(desktop);
    expect((await platformIn('web')).resolveUrl(address)).toBe(web);
  });
});

describe('navigate', () => {
  it('navigates in-app on the desktop and loads a full page on mobile', async () => {
    const desktop = await platformIn('desktop');
    await desktop.navigate('/settings', { replaceState: true });
    expect(desktop.navigation.goto).toHaveBeenCalledWith('/settings', { replaceState: true });

    const mobile = await platformIn('mobile');
    await mobile.navigate('/settings', { replaceState: true });
    await mobile.navigate('/dashboard');
    const location = mobile.win.location as { assign: ReturnType<typeof vi.fn>; replace: ReturnType<typeof vi.fn> };
    expect(location.replace).toHaveBeenCalledWith('/settings');
    expect(location.assign).toHaveBeenCalledWith('/dashboard');
    expect(mobile.navigation.goto).not.toHaveBeenCalled();
  });
});
