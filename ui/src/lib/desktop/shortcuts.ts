/** The desktop keyboard shortcuts. Cmd means Ctrl or Meta; letter keys are compared in lower case. */

export type ShortcutAction =
  | { type: 'back' }
  | { type: 'forward' }
  | { type: 'fullscreen' }
  | { type: 'reopenTab' }
  | { type: 'nextTab' }
  | { type: 'previousTab' }
  | { type: 'newTab' }
  | { type: 'closeTab' }
  | { type: 'newWindow' }
  | { type: 'quit' }
  | { type: 'reload' }
  | { type: 'settings' }
  | { type: 'zoomIn' }
  | { type: 'zoomOut' }
  | { type: 'resetZoom' }
  | { type: 'tab'; index: number }
  | { type: 'lastTab' };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const COMMAND_KEYS: Record<string, ShortcutAction> = {
  t: { type: 'newTab' },
  w: { type: 'closeTab' },
  n: { type: 'newWindow' },
  q: { type: 'quit' },
  r: { type: 'reload' },
  ',': { type: 'settings' },
  '0': { type: 'resetZoom' },
  '-': { type: 'zoomOut' },
  '=': { type: 'zoomIn' },
  '+': { type: 'zoomIn' },
  '9': { type: 'lastTab' },
};

/** The action of a key press, or null when it is not a shortcut. */
export function shortcutFor(e: KeyPress): ShortcutAction | null {
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const cmd = e.ctrlKey || e.metaKey;
  if (!cmd) {
    if (e.altKey && !e.shiftKey && key === 'ArrowLeft') return { type: 'back' };
    if (e.altKey && !e.shiftKey && key === 'ArrowRight') return { type: 'forward' };
    if (key === 'F11' && !e.altKey && !e.shiftKey) return { type: 'fullscreen' };
    return null;
  }
  if (key === 'Tab') return e.altKey ? null : { type: e.shiftKey ? 'previousTab' : 'nextTab' };
  if (e.altKey) return null;
  if (key === 't' && e.shiftKey) return { type: 'reopenTab' };
  if (key >= '1' && key <= '8' && key.length === 1) return { type: 'tab', index: Number(key) - 1 };
  // Shift is part of typing "+" on most layouts; other shortcuts are without it.
  if (e.shiftKey && key !== '+') return null;
  return COMMAND_KEYS[key] ?? null;
}
