// The bridge: window.__VANOKU__ = { platform, invoke(cmd, args), listen(event, handler) }.
(() => {
  if (window.__VANOKU__) return;
  const token = '__VANOKU_BRIDGE_TOKEN__';
  const channel = window.webkit.messageHandlers.vanoku;
  const handlers = new Map();

  async function invoke(cmd, args = {}) {
    const raw = await channel.postMessage(JSON.stringify({ cmd, args, token }));
    const reply = typeof raw === 'string' ? JSON.parse(raw) : raw;
    if (reply && reply.ok) return reply.value;
    throw new Error((reply && reply.error) || `${cmd} failed`);
  }

  function listen(event, handler) {
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  function emit(event, payload) {
    for (const handler of [...(handlers.get(event) || [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error('[bridge]', event, error);
      }
    }
  }

  Object.defineProperty(window, '__VANOKU__', {
    value: Object.freeze({ platform: 'desktop', invoke, listen, __emit: emit }),
    writable: false,
    configurable: false,
  });
})();
