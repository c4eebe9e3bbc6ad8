// Pad layout: where pad printing puts each line, as the program holds it
// (get_hospital_config), edited here and stored with update_pad_layout. The
// preview draws the calibration page's picture of the layout: each line's
// label at its position plus the offset, in millimetres. A saved layout is
// used by the next pad print and calibration page at once.
desk.register({
  id: 'padlayout',
  title: 'Pad layout',
  render(section, desk) {
    section.innerHTML = `
      <table class="desk-table" id="padlayout-lines">
        <thead><tr><th>Line</th><th>x (mm)</th><th>y (mm)</th></tr></thead>
        <tbody></tbody>
      </table>
      <div class="desk-row">
        <div><label for="padlayout-font">Font size (printer pixels)</label>
          <input id="padlayout-font" type="text" inputmode="numeric" autocomplete="off"></div>
        <div><label for="padlayout-offset-x">Offset x (mm)</label>
          <input id="padlayout-offset-x" type="text" inputmode="decimal" autocomplete="off"></div>
        <div><label for="padlayout-offset-y">Offset y (mm)</label>
          <input id="padlayout-offset-y" type="text" inputmode="decimal" autocomplete="off"></div>
      </div>
      <div id="padlayout-preview" class="padlayout-preview" aria-label="Preview of the calibration page"></div>
      <button type="button" id="padlayout-save">Save pad layout</button>
      <div id="padlayout-state" data-state="idle"></div>`;

    const LABELS = { p_name: 'Patient Name', p_age: 'Age', p_address: 'Address', phid: 'PHID',
      p_mob_nu: 'Mobile No', fathername: 'Father Name', drname: 'Docter Name', date: 'Date' };
    // The preview's scale: pixels per millimetre.
    const SCALE = 1.2;
    const body = section.querySelector('#padlayout-lines tbody');
    const font = section.querySelector('#padlayout-font');
    const offsetX = section.querySelector('#padlayout-offset-x');
    const offsetY = section.querySelector('#padlayout-offset-y');
    const preview = section.querySelector('#padlayout-preview');
    const save = section.querySelector('#padlayout-save');
    const state = section.querySelector('#padlayout-state');
    let layout = null;

    const number = (input) => (input.value.trim() === '' ? NaN : Number(input.value));

    // The layout the form shows, or a sentence naming the first field that
    // is not a number.
    function edited() {
      const next = Object.assign({}, layout, { positions: {} });
      for (const row of body.rows) {
        const x = number(row.cells[1].firstChild);
        const y = number(row.cells[2].firstChild);
        if (!Number.isFinite(x) || !Number.isFinite(y)) return 'Enter the position of ' + row.dataset.label + ' as two numbers.';
        next.positions[row.dataset.key] = [x, y];
      }
      const size = number(font);
      if (!Number.isInteger(size) || size < 1) return 'Enter the font size as a whole number above 0.';
      next.font_size = size;
      const ox = number(offsetX);
      const oy = number(offsetY);
      if (!Number.isFinite(ox) || !Number.isFinite(oy)) return 'Enter the offset as two numbers (0 for none).';
      next.offset = [ox, oy];
      return next;
    }

    function drawPreview() {
      const next = edited();
      preview.replaceChildren();
      if (typeof next === 'string') return;
      for (const [key, [x, y]] of Object.entries(next.positions)) {
        const mark = document.createElement('span');
        mark.className = 'padlayout-mark';
        mark.textContent = '+ ' + (LABELS[key] || key);
        mark.style.left = ((x + next.offset[0]) * SCALE) + 'px';
        mark.style.top = ((y + next.offset[1]) * SCALE) + 'px';
        preview.appendChild(mark);
      }
    }

    function fill(config) {
      layout = config && typeof config.layout === 'object' && config.layout ? config.layout : {};
      const positions = layout.positions && typeof layout.positions === 'object' ? layout.positions : {};
      body.replaceChildren();
      for (const [key, at] of Object.entries(positions)) {
        const row = body.insertRow();
        row.dataset.key = key;
        row.dataset.label = LABELS[key] || key;
        row.insertCell().textContent = row.dataset.label;
        for (const i of [0, 1]) {
          const input = document.createElement('input');
          input.type = 'text';
          input.inputMode = 'decimal';
          input.id = `padlayout-${key}-${i ? 'y' : 'x'}`;
          input.value = Array.isArray(at) && at[i] !== undefined ? String(at[i]) : '';
          row.insertCell().appendChild(input);
        }
      }
      font.value = layout.font_size === undefined ? '14' : String(layout.font_size);
      const offset = Array.isArray(layout.offset) ? layout.offset : [0, 0];
      offsetX.value = String(offset[0]);
      offsetY.value = String(offset[1]);
      drawPreview();
    }

    async function load() {
      try {
        fill(await desk.call('get_hospital_config'));
        state.dataset.state = 'loaded';
      } catch (err) {
        const why = desk.explain(err, 'The program did not give its pad layout.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      }
    }

    section.addEventListener('input', drawPreview);
    save.addEventListener('click', async () => {
      const next = edited();
      if (typeof next === 'string') {
        desk.say(state, 'invalid', 'Not saved: ' + next, { kind: 'error' });
        return;
      }
      save.disabled = true;
      desk.say(state, 'pending', 'Saving…');
      try {
        const text = String(await desk.call('update_pad_layout', next));
        if (text.startsWith('Error: ')) {
          desk.say(state, 'error', 'Not saved: the program did not take the pad layout.', { kind: 'error', details: text });
        } else {
          await load();
          desk.say(state, 'saved', text, { kind: 'ok' });
        }
      } catch (err) {
        const why = desk.explain(err, 'Not saved: the program did not answer.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        save.disabled = false;
      }
    });

    load();
  },
});
