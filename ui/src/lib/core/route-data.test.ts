import { describe, expect, it, vi } from 'vitest';
import { interceptRouteData, routeDataReply } from './route-data';

describe('route-data reply', () => {
  it.each([
    ['/dashboard/__data.json?x-sveltekit-invalidated=011', 3],
    ['/a/b/c/__data.json?x-sveltekit-invalidated=1', 1],
    ['/a/b/__data.json?x-sveltekit-invalidated=0000', 4],
    ['/dashboard/__data.json', 2],
    ['/__data.json', 2],
    ['/dashboard/__data.json?x-sveltekit-invalidated=', 2],
    ['/dashboard/__data.json?x-sveltekit-invalidated=01x', 2],
  ])('%s → %i null nodes', async (address, levels) => {
    const reply = routeDataReply(new URL(address, 'app://localhost'));
    expect(reply.status).toBe(200);
    expect(reply.headers.get('content-type')).toBe('application/json');
    expect(await reply.json()).toEqual({ type: 'data', nodes: Array(levels).fill(null) });
  });
});

describe('route-data interception', () => {
  function page() {
    const pageFetch = vi.fn(async (..._args: unknown[]) => new Response('from network'));
    const win: { fetch: (...args: unknown[]) => Promise<Response>; location: { href: string; origin: string } } = { fetch: pageFetch, location: { href: 'app://localhost/dashboard', origin: 'app://localhost' } };
    interceptRouteData(win as never);
    return { win, pageFetch };
  }

  it('answers route-data requests of the page origin without the network', async () => {
    const { win, pageFetch } = page();
    const reply = await win.fetch('/settings/__data.json?x-sveltekit-invalidated=11');
    expect(await reply.json()).toEqual({ type: 'data', nodes: [null, null] });
    const viaRequest = await win.fetch(new Request('app://localhost/__data.json') as never);
    expect(await viaRequest.json()).toEqual({ type: 'data', nodes: [null, null] });
    expect(pageFetch).not.toHaveBeenCalled();
  });

  it.each(['/api/layout', 'https://service.example.test/dashboard/__data.json', '/dashboard/__data.jsonp'])(
    'passes %s to the page request function unchanged',
    async (address) => {
      const { win, pageFetch } = page();
      const init = { method: 'POST' };
      expect(await (await win.fetch(address, init)).text()).toBe('from network');
      expect(pageFetch).toHaveBeenCalledWith(address, init);
    },
  );
});
