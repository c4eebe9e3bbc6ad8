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

// The desk's controls as the operator finds them: the card by its title, a
// field by its label, a button by its text (the start of it: a button may
// show its key after it). Each answers a CSS selector for the control, so
// that the harness's type and click can take it.
const CARD = (title) => `[...document.querySelectorAll('.desk-feature')]
  .find((c) => c.querySelector(':scope > h2')?.textContent === ${JSON.stringify(title)})`;

async function byLabel(desk, card, label) {
  const id = await desk.waitFor(`(() => {
    const card = ${CARD(card)};
    const l = card && [...card.querySelectorAll('label')].find((l) => l.textContent.trim() === ${JSON.stringify(label)});
    return l && l.htmlFor;
  })()`);
  return '#' + id;
}

async function byText(desk, card, text, within = '') {
  const id = await desk.waitFor(`(() => {
    const card = ${CARD(card)};
    const b = card && [...card.querySelectorAll(${JSON.stringify(`${within} button`.trim())})]
      .find((b) => b.textContent.trim().startsWith(${JSON.stringify(text)}));
    if (!b) return null;
    if (!b.id) b.id = 'e2e-button-' + (window.e2eButtons = (window.e2eButtons || 0) + 1);
    return b.id;
  })()`);
  return '#' + id;
}

// Fills the card's fields by their labels: { label: value }. A list takes
// the option of that text.
async function fill(desk, card, values) {
  for (const [label, value] of Object.entries(values)) {
    const selector = await byLabel(desk, card, label);
    if (await desk.eval(`document.querySelector(${JSON.stringify(selector)}).tagName === 'SELECT'`)) {
      await desk.eval(`(() => {
        const e = document.querySelector(${JSON.stringify(selector)});
        const o = [...e.options].find((o) => o.text === ${JSON.stringify(value)} || o.value === ${JSON.stringify(value)});
        if (!o) throw new Error(${JSON.stringify(`${label} has no option ${value}`)});
        e.value = o.value;
        e.dispatchEvent(new Event('change', { bubbles: true }));
      })()`);
    } else {
      await desk.type(selector, value);
    }
  }
}

// Clicks the card's button whose text starts with `text`.
async function press(desk, card, text, within) {
  await desk.click(await byText(desk, card, text, within));
}

module.exports = { settled, errorBar, choose, byLabel, byText, fill, press };
