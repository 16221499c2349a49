/**
 * The commands of the desktop frame, shared by the title bar, its menus and the keyboard shortcuts: tabs,
 * history, windows, zoom, editing, updates, help. Failures of window, zoom and clipboard calls are ignored.
 */
import { invalidateAll } from '$app/navigation';
import { publicWebUrl } from '$lib/core/config';
import { navigate } from '$lib/core/platform';
import { toast } from '$lib/shared/toast';
import { invoke } from './bridge';
import type { ShortcutAction } from './shortcuts';
import type { TabManager } from './tabs';
import { checkForUpdates } from './updates';
import { zoomIn, zoomOut } from './zoom';

/** Where "Documentation" and "Report a Bug" lead. */
export const HELP_PAGE_URL = `${publicWebUrl}/help`;
export const SUPPORT_MAIL_URL = 'mailto:support@vanoku.com?subject=Vanoku%20bug%20report';

export type EditCommand = 'undo' | 'redo' | 'cut' | 'copy' | 'paste' | 'selectAll';

const ignore = () => {};

export function createFrameController(tabs: TabManager) {
  let zoom = 1.0;
  let windowsOpened = 0;
  /** The element that had focus before a menu opened: editing commands act on it. */
  let editTarget: HTMLElement | null = null;

  const setZoom = (next: number | null) => {
    if (next === null) return;
    zoom = next;
    invoke('window.set_zoom', { factor: zoom }).catch(ignore);
  };

  const controller = {
    tabs,
    get zoom() {
      return zoom;
    },

    newTab: () => tabs.createTab('/dashboard'),
    closeActiveTab: () => {
      const active = tabs.activeTab;
      if (active) tabs.closeTab(active.id);
    },
    back: () => tabs.goBack(),
    forward: () => tabs.goForward(),

    newWindow: () => {
      windowsOpened += 1;
      const label = `window-${windowsOpened}-${Date.now()}`;
      invoke('webview.create_window', {
        label,
        url: location.pathname + location.search,
        title: 'Vanoku',
        width: 1200,
        height: 800,
        minWidth: 800,
        minHeight: 600,
      }).catch((error) => console.error('[desktop] New window failed:', error));
    },
    quit: () => {
      invoke('process.exit', { code: 0 }).catch(() => invoke('window.destroy', {}).catch(ignore));
    },
    reload: () => void invalidateAll(),
    settings: () => void navigate('/settings'),

    zoomIn: () => setZoom(zoomIn(zoom)),
    zoomOut: () => setZoom(zoomOut(zoom)),
    resetZoom: () => setZoom(1.0),
    toggleFullscreen: async () => {
      try {
        const fullscreen = await invoke('window.is_fullscreen', {});
        await invoke('window.set_fullscreen', { fullscreen: !fullscreen });
      } catch {
        // Full screen is not available: nothing changes.
      }
    },

    minimise: () => invoke('window.minimize', {}).catch(ignore),
    toggleMaximise: () => invoke('window.toggle_maximize', {}).catch(ignore),
    hideWindow: () => invoke('window.hide', {}).catch(ignore),
    isMaximised: () => invoke('window.is_maximized', {}).catch(() => false),

    rememberEditTarget: () => {
      editTarget = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    },
    edit: async (command: EditCommand) => {
      editTarget?.focus();
      if (command !== 'paste') {
        document.execCommand(command);
        return;
      }
      try {
        const text = await navigator.clipboard.readText();
        document.execCommand('insertText', false, text);
      } catch {
        // The clipboard could not be read: nothing is pasted.
      }
    },

    checkForUpdates: () => void checkForUpdates(true),
    search: () =>
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true, cancelable: true })),
    documentation: () => invoke('opener.open_url', { url: HELP_PAGE_URL }).catch(ignore),
    reportBug: () => invoke('opener.open_url', { url: SUPPORT_MAIL_URL }).catch(ignore),
    about: async () => {
      try {
        const [name, version] = await Promise.all([invoke('app.name', {}), invoke('app.version', {})]);
        toast.info(`${name} v${version}`);
      } catch (error) {
        console.error('[desktop] About failed:', error);
      }
    },

    /** Runs a keyboard shortcut's action. */
    run(action: ShortcutAction): void {
      switch (action.type) {
        case 'back': return controller.back();
        case 'forward': return controller.forward();
        case 'fullscreen': return void controller.toggleFullscreen();
        case 'reopenTab': return void tabs.reopenLastClosed();
        case 'nextTab': return tabs.cycleTab(1);
        case 'previousTab': return tabs.cycleTab(-1);
        case 'newTab': return void controller.newTab();
        case 'closeTab': return controller.closeActiveTab();
        case 'newWindow': return controller.newWindow();
        case 'quit': return controller.quit();
        case 'reload': return controller.reload();
        case 'settings': return controller.settings();
        case 'zoomIn': return controller.zoomIn();
        case 'zoomOut': return controller.zoomOut();
        case 'resetZoom': return controller.resetZoom();
        case 'tab': return tabs.switchTabByIndex(action.index);
        case 'lastTab': return tabs.switchTabByIndex(tabs.tabs.length - 1);
      }
    },
  };
  return controller;
}

export type FrameController = ReturnType<typeof createFrameController>;
