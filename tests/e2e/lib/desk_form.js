'use strict';
// Reading and filling the stand-in service's desk page from a test.

// Waits until the element's data-state leaves "pending"/"idle" and answers it.
async function settled(desk, selector) {
  return desk.waitFor(`(() => {
    const s = document.querySelector(${JSON.stringify(selector)})?.dataset.state;
    return s && s !== 'pending' && s !== 'idle' ? s : null;
  })()`);
}

// The desk's error bar text, or '' while it is hidden.
async function errorBar(desk) {
  return desk.eval(`document.getElementById('desk-error').hidden ? '' : document.getElementById('desk-error-text').textContent`);
}

// Sets a select or input as the operator would, with its change event.
async function choose(desk, selector, value) {
  await desk.eval(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    e.value = ${JSON.stringify(value)};
    e.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
}

module.exports = { settled, errorBar, choose };
