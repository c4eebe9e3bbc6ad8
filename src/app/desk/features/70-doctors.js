// Doctors: the register's list of doctors (get_doctors), each with degree,
// usual fee and whether the doctor is seeing patients; added to and edited
// here (save_doctor). The booking form, the report and the day close choose
// from this list; the window event "deskdoctors" tells them of a change.
desk.register({
  id: 'doctors',
  title: 'Doctors',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-scroll">
        <table id="doctors-list">
          <thead><tr><th>Name</th><th>Degree</th><th>Usual fee</th><th>Active</th><th></th></tr></thead>
          <tbody></tbody>
        </table>
      </div>
      <form id="doctors-form">
        <div class="desk-row">
          <div><label for="doctors-name">Name</label><input id="doctors-name" autocomplete="off" placeholder="e.g. Dr. Rao"></div>
          <div><label for="doctors-degree">Degree</label><input id="doctors-degree" autocomplete="off" placeholder="e.g. MBBS, MD"></div>
        </div>
        <div class="desk-row">
          <div><label for="doctors-fee">Usual fee</label><input id="doctors-fee" inputmode="numeric" autocomplete="off"></div>
          <div><label class="desk-check"><input id="doctors-active" type="checkbox" checked> Seeing patients</label></div>
        </div>
        <div class="desk-actions">
          <button type="submit" id="doctors-save">Save doctor</button>
          <button type="button" id="doctors-new" class="secondary">New doctor (Esc)</button>
        </div>
      </form>
      <div id="doctors-state" data-state="idle"></div>`;

    const $ = (sel) => section.querySelector(sel);
    const body = $('#doctors-list tbody');
    const state = $('#doctors-state');
    const form = $('#doctors-form');
    const name = $('#doctors-name');
    const degree = $('#doctors-degree');
    const fee = $('#doctors-fee');
    const active = $('#doctors-active');
    const text = (v) => (v === undefined || v === null ? '' : String(v));

    // An edit keeps the doctor's name: the name is the doctor's key, and a
    // new name is a new doctor.
    function edit(d) {
      name.value = d ? d.name : '';
      name.readOnly = !!d;
      degree.value = d ? text(d.degree) : '';
      fee.value = d ? text(d.usual_fee) : '';
      active.checked = d ? !!d.active : true;
      (d ? degree : name).focus();
    }

    async function load() {
      let list;
      try {
        list = await desk.call('get_doctors');
      } catch (err) {
        const why = desk.explain(err, 'The doctors\' list could not be read.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
        return;
      }
      body.replaceChildren();
      for (const d of Array.isArray(list) ? list : []) {
        const tr = body.insertRow();
        for (const v of [d.name, d.degree, d.usual_fee, d.active ? 'yes' : 'no']) tr.insertCell().textContent = text(v);
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'secondary doctors-edit';
        b.textContent = 'Edit';
        b.addEventListener('click', () => edit(d));
        tr.insertCell().appendChild(b);
      }
      $('#doctors-list').dataset.rows = String(body.rows.length);
    }

    form.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        edit(null);
      }
    });
    $('#doctors-new').addEventListener('click', () => edit(null));
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const doctor = name.value.trim();
      if (doctor === '') {
        desk.say(state, 'invalid', "Not saved: enter the doctor's name.", { kind: 'error' });
        name.focus();
        return;
      }
      if (!/^\s*\d*\s*$/.test(fee.value)) {
        desk.say(state, 'invalid', 'Not saved: the usual fee must be a whole number of rupees, such as 300, or empty.',
          { kind: 'error' });
        fee.focus();
        return;
      }
      const save = $('#doctors-save');
      save.disabled = true;
      try {
        await desk.call('save_doctor', { name: doctor, degree: degree.value.trim(),
          usual_fee: fee.value.trim() === '' ? null : Number(fee.value), active: active.checked });
        desk.say(state, 'saved', 'Saved: ' + doctor + '.', { kind: 'ok' });
        edit(null);
        desk.doctorsChanged();
      } catch (err) {
        const why = desk.explain(err, 'Not saved: the program did not keep the doctor.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        save.disabled = false;
      }
    });

    window.addEventListener('deskdoctors', load);
    load();
  },
});
