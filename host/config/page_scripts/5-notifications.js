// The page's Notification interface shows system notifications through the host.
(() => {
  const { invoke } = window.__VANOKU__;
  const state = (answer) => (answer === 'granted' || answer === 'denied' ? answer : 'default');
  let permission = 'default';
  invoke('notification.permission_state').then((answer) => (permission = state(answer)), () => {});

  class HostNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = (options && options.body) || '';
      this.tag = (options && options.tag) || '';
      this.data = options ? options.data : undefined;
      this.onclick = this.onclose = this.onerror = this.onshow = null;
      const message = options ? { ...options, title: this.title } : { title: this.title };
      invoke('notification.send', message).then(
        () => this.dispatchEvent(new Event('show')),
        () => this.dispatchEvent(new Event('error')),
      );
    }
    static get permission() {
      return permission;
    }
    static async requestPermission(callback) {
      try {
        permission = state(await invoke('notification.request_permission'));
      } catch {
        permission = 'default';
      }
      if (typeof callback === 'function') callback(permission);
      return permission;
    }
    close() {}
  }

  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: false, configurable: false });
})();
