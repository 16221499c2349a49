// Links that open a new window on the web or a mail or phone program are opened by the host.
(() => {
  const { invoke } = window.__VANOKU__;
  const external = /^(https?:\/\/|mailto:|tel:)/i;
  function install() {
    document.body.addEventListener('click', (e) => {
      const link = e.target instanceof Element ? e.target.closest('a') : null;
      if (!link || link.target !== '_blank' || !external.test(link.href)) return;
      e.preventDefault();
      invoke('opener.open_url', { url: link.href }).catch((error) => console.error('[opener]', error));
    });
  }
  if (document.body) install();
  else document.addEventListener('DOMContentLoaded', install, { once: true });
})();
