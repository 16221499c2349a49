// Printing goes through the host's print service for this web view.
(() => {
  const { invoke } = window.__VANOKU__;
  window.print = () => {
    invoke('window.print').catch((error) => console.error('[print]', error));
  };
})();
