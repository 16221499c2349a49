// The bridge: window.__VANOKU__ = { platform, invoke(cmd, args), listen(event, handler) }.
(() => {
  if (window.__VANOKU__) return;
  const token = '__VANOKU_BRIDGE_TOKEN__';
  const channel = window.webkit.messageHandlers.vanoku;
  const handlers = new Map();
  // Addresses handed to the program can arrive while a new document is starting and has not
  // listened yet (right after the previous address loaded it): they wait for the first listener.
  const keptUntilListened = new Set(['deep-link-received', 'deep-link://new-url']);
  const waiting = new Map();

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
    const held = waiting.get(event);
    if (held) {
      waiting.delete(event);
      for (const payload of held) setTimeout(() => emit(event, payload));
    }
    return () => set.delete(handler);
  }

  function emit(event, payload) {
    const set = handlers.get(event);
    if ((!set || set.size === 0) && keptUntilListened.has(event)) {
      if (!waiting.has(event)) waiting.set(event, []);
      waiting.get(event).push(payload);
      return;
    }
    for (const handler of [...(set || [])]) {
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
