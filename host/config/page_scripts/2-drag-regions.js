// Drag regions: a press on an element marked data-vanoku-drag-region moves the window; a
// double click on one toggles maximise.
(() => {
  const attribute = 'data-vanoku-drag-region';
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);
  const { invoke } = window.__VANOKU__;

  function clickable(el) {
    if (clickableTags.has(el.tagName) || el.isContentEditable) return true;
    const tabindex = el.getAttribute('tabindex');
    if (tabindex !== null && tabindex.trim() !== '-1') return true;
    return clickableRoles.has((el.getAttribute('role') || '').trim());
  }

  function onDragRegion(target) {
    for (let el = target; el && el.nodeType === Node.ELEMENT_NODE; el = el.parentElement) {
      if (!el.hasAttribute(attribute)) {
        if (clickable(el)) return false;
        continue;
      }
      const value = el.getAttribute(attribute);
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if ((value === '' || value === 'true') && el === target) return true;
    }
    return false;
  }

  let second = null;
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2) || !onDragRegion(e.target)) return;
    e.preventDefault();
    if (e.detail === 1) {
      second = null;
      invoke('window.start_drag').catch(() => {});
    } else {
      second = { x: e.screenX, y: e.screenY };
    }
  });
  document.addEventListener('mousemove', (e) => {
    if (second && (e.screenX !== second.x || e.screenY !== second.y)) second = null;
  });
  document.addEventListener('mouseup', (e) => {
    const press = second;
    second = null;
    if (!press || e.button !== 0 || e.screenX !== press.x || e.screenY !== press.y) return;
    invoke('window.toggle_maximize').catch(() => {});
  });
})();
