import { test, expect } from '@playwright/test';
import { useDesktop } from '../support/desktop';

const desk = useDesktop();

// A small title bar built in the page; a press that the host's drag script takes for a drag
// has its default prevented (no text cursor), a press on a control is left to the control.
const titleBar = `
  <div id="bar" data-vanoku-drag-region style="height:36px">
    <span id="bar-text">Vanoku</span>
    <button id="close">x</button>
    <div id="tabs" data-vanoku-drag-region="deep"><span id="tab-gap">gap</span><div id="tab" role="tab">Tab</div>
      <div id="menu-slot" data-vanoku-drag-region="false"><span id="menu-text">File</span></div>
      <div id="focusable" tabindex="0">f</div><div id="unfocusable" tabindex="-1">u</div>
      <div id="editable" contenteditable="true">e</div>
    </div>
  </div>`;

const cases: [string, number, boolean][] = [
  ['bar', 1, true], // the empty part of the title bar
  ['bar-text', 1, false], // a child of a region that is not deep
  ['close', 1, false], // a button in the title bar never drags
  ['tab-gap', 1, true], // inside a deep region
  ['tab', 1, false], // role=tab is clickable
  ['menu-text', 1, false], // below a region switched off
  ['focusable', 1, false],
  ['unfocusable', 1, true],
  ['editable', 1, false],
  ['bar', 2, true], // the second press of a double click
  ['bar', 3, false],
];

test('a press starts a window drag only on drag regions, never on controls', async () => {
  const session = await desk.driver.launch();
  await session.waitForFirstRoute();
  // Built and pressed in one script, so the page cannot replace it in between.
  const results = await session.execute<boolean[]>(
    `const host = document.createElement('div');
     host.innerHTML = arguments[1];
     document.body.prepend(host);
     return arguments[0].map(([id, detail]) => {
       const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail });
       document.getElementById(id).dispatchEvent(e);
       return e.defaultPrevented;
     })`,
    cases,
    titleBar,
  );
  expect(cases.map(([id, detail], i) => [id, detail, results[i]])).toEqual(cases);
  // Secondary buttons never drag.
  expect(
    await session.execute(`const bar = document.createElement('div');
      bar.setAttribute('data-vanoku-drag-region', '');
      document.body.prepend(bar);
      const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 2, detail: 1 });
      bar.dispatchEvent(e); return e.defaultPrevented;`),
  ).toBe(false);
  await session.end();
});
