// Today's bookings: every booking of the day from the register
// (get_day_bookings: with its time, payment mode and corrections), each with
// a reprint of its slip and a correction. A correction of the doctor, fee, booking type or payment
// mode goes through correct_booking, which keeps each change with its old
// value and time, shown under the booking; the patient's details through
// update_patient_details, which changes the name, father's name, age,
// gender, mobile number, booking type and fee of the PHID's booking of
// today. The form shows those fields alone, filled from that booking. The
// program answers success also when no booking matched, so the desk looks
// for the booking first and says when there is none.
desk.register({
  id: 'today',
  title: "Today's bookings",
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-scroll">
        <table id="today-list">
          <thead><tr><th>#</th><th>Time</th><th>PHID</th><th>Name</th><th>Doctor</th><th>Type</th><th>Fee</th><th>Paid</th><th></th></tr></thead>
          <tbody></tbody>
        </table>
      </div>
      <form id="today-correct" hidden>
        <p id="today-correct-title" class="desk-value"></p>
        <div class="desk-row">
          <div><label for="today-name">Patient's name</label><input id="today-name" autocomplete="off"></div>
          <div><label for="today-father">Father's name</label><input id="today-father" autocomplete="off"></div>
        </div>
        <div class="desk-row">
          <div><label for="today-age">Age</label><input id="today-age" inputmode="numeric" autocomplete="off"></div>
          <div><label for="today-gender">Gender</label><input id="today-gender" autocomplete="off"></div>
          <div><label for="today-mobile">Mobile number</label><input id="today-mobile" inputmode="tel" autocomplete="off"></div>
        </div>
        <div class="desk-row">
          <div><label for="today-doctor">Doctor</label><input id="today-doctor" autocomplete="off" list="booking-doctors"></div>
          <div><label for="today-type">Booking type</label><input id="today-type" autocomplete="off"></div>
        </div>
        <div class="desk-row">
          <div><label for="today-fee">Fee</label><input id="today-fee" inputmode="numeric" autocomplete="off"></div>
          <div><label for="today-pay">Paid by</label><select id="today-pay"></select></div>
        </div>
        <div class="desk-actions">
          <button type="submit" id="today-correct-save">Save correction</button>
          <button type="button" id="today-correct-cancel" class="secondary">Cancel (Esc)</button>
        </div>
      </form>
      <div class="desk-actions">
        <button type="button" id="today-refresh" class="secondary">Show the list again</button>
      </div>
      <div id="today-state" data-state="idle"></div>`;

    const $ = (sel) => section.querySelector(sel);
    const body = $('#today-list tbody');
    const form = $('#today-correct');
    const state = $('#today-state');
    const text = (v) => (v === undefined || v === null ? '' : String(v));
    const fields = { name: 'name', father: 'fathername', age: 'age', gender: 'gender', mobile: 'mob', doctor: 'drname',
      type: 'btype', fee: 'fee' };
    // A correction's field as the operator reads it.
    const FIELD_NAMES = { drname: 'Doctor', conslt_fee: 'Fee', p_type: 'Booking type', pay_mode: 'Paid by' };
    let rows = [];
    let correcting = null;
    const today = () => desk.today();
    const modeLabel = (mode) => {
      const known = desk.PAY_MODES.find(([v]) => v === mode);
      return mode === null || mode === undefined ? 'not recorded' : known ? known[1] : text(mode);
    };
    const timeOf = (at) => /\d\d:\d\d/.exec(text(at)) ? /\d\d:\d\d/.exec(text(at))[0] : '';

    // A booking of the list as the slip wants it; its number is its place in
    // its doctor's day, as on the day.
    function pinfoOf(row) {
      const sameDoctor = rows.filter((r) => text(r.drname) === text(row.drname));
      return {
        phid: row.phid, bid: sameDoctor.indexOf(row) + 1, p_name: text(row.name), fathername: text(row.fathername),
        p_age: row.age, gender: text(row.gender), p_address: text(row.address), p_mob_nu: text(row.mob),
        drname: text(row.drname), p_type: text(row.btype), conslt_fee: row.fee,
      };
    }

    async function load() {
      try {
        const list = await desk.call('get_day_bookings', today());
        rows = Array.isArray(list) ? list : [];
      } catch (err) {
        const why = desk.explain(err, "Today's bookings could not be read.");
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
        return;
      }
      body.replaceChildren();
      rows.forEach((row, i) => {
        const tr = body.insertRow();
        for (const v of [i + 1, timeOf(row.time), row.phid, row.name, row.drname, row.btype, row.fee, modeLabel(row.pay_mode)]) {
          tr.insertCell().textContent = text(v);
        }
        const actions = tr.insertCell();
        for (const [cls, label, act] of [['today-reprint', 'Reprint slip', reprint], ['today-fix', 'Correct', startCorrection]]) {
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'secondary ' + cls;
          b.textContent = label;
          b.addEventListener('click', () => act(row, b));
          actions.appendChild(b);
        }
        // The booking's history: each correction with its old and new value.
        const changes = Array.isArray(row.corrections) ? row.corrections : [];
        if (changes.length) {
          const line = body.insertRow();
          line.className = 'today-history';
          const cell = line.insertCell();
          cell.colSpan = 9;
          cell.textContent = 'Corrected: ' + changes.map((c) => {
            const shown = (v) => (c.field === 'pay_mode' ? modeLabel(v) : text(v) || '(none)');
            return timeOf(c.time) + ' ' + (FIELD_NAMES[c.field] || c.field) + ' ' + shown(c.old) + ' \u2192 ' + shown(c.new);
          }).join('; ');
        }
      });
      $('#today-list').dataset.rows = String(rows.length);
    }

    async function reprint(row, button) {
      if (typeof desk.printSlip !== 'function') return;
      button.disabled = true;
      desk.say(state, 'pending', 'Opening the slip of ' + text(row.name) + '…');
      try {
        await desk.printSlip(pinfoOf(row));
        desk.say(state, 'reprinted', 'Slip window opened for ' + text(row.name) + '.', { kind: 'ok' });
      } catch (err) {
        const why = desk.explain(err, 'The slip of ' + text(row.name) + ' could not be opened.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    }

    function startCorrection(row) {
      correcting = row;
      $('#today-correct-title').textContent = 'Correct PHID ' + text(row.phid) + ' (today, ' + text(row.drname) + ')';
      for (const [id, key] of Object.entries(fields)) $('#today-' + id).value = text(row[key]);
      // A payment mode not recorded stays so until one is chosen.
      const pay = $('#today-pay');
      pay.replaceChildren();
      const modes = desk.PAY_MODES.slice();
      if (typeof row.pay_mode === 'string' && !modes.some(([v]) => v === row.pay_mode)) modes.push([row.pay_mode, row.pay_mode]);
      if (typeof row.pay_mode !== 'string') modes.unshift(['', 'not recorded']);
      for (const [value, label] of modes) pay.add(new Option(label, value));
      pay.value = typeof row.pay_mode === 'string' ? row.pay_mode : '';
      form.hidden = false;
      $('#today-name').focus();
    }

    function stopCorrection() {
      correcting = null;
      form.hidden = true;
    }

    form.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        stopCorrection();
        desk.focusSearch();
      }
    });
    $('#today-correct-cancel').addEventListener('click', stopCorrection);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      if (!correcting) return;
      const phid = correcting.phid;
      const fee = $('#today-fee').value.trim();
      if (!/^\d+$/.test(fee)) {
        desk.say(state, 'invalid', 'Not corrected: the fee must be a whole number of rupees, such as 300.', { kind: 'error' });
        return;
      }
      desk.say(state, 'pending', 'Correcting PHID ' + text(phid) + '…');
      // The booking must still be there: the program would answer success
      // for a PHID with no booking today as well.
      await load();
      if (!rows.some((r) => text(r.phid) === text(phid))) {
        desk.say(state, 'rejected', 'No booking of this PHID today: nothing was corrected.', { kind: 'error' });
        stopCorrection();
        return;
      }
      const booked = rows.find((r) => text(r.phid) === text(phid));
      // The visit's own values: doctor, fee, type and mode, each change kept.
      const wanted = { drname: $('#today-doctor').value.trim(), conslt_fee: Number(fee), p_type: $('#today-type').value,
        pay_mode: $('#today-pay').value };
      const was = { drname: text(booked.drname), conslt_fee: booked.fee, p_type: text(booked.btype),
        pay_mode: typeof booked.pay_mode === 'string' ? booked.pay_mode : '' };
      const changes = {};
      for (const [k, v] of Object.entries(wanted)) if (v !== was[k] && !(k === 'pay_mode' && v === '')) changes[k] = v;
      if (changes.drname === '') {
        desk.say(state, 'invalid', 'Not corrected: enter the doctor.', { kind: 'error' });
        return;
      }
      if (Object.keys(changes).length) {
        const fixed = await desk.call('correct_booking', Object.assign({ phid }, changes))
          .catch((err) => ({ status: 'error', message: String(err && err.message ? err.message : err) }));
        if (!fixed || fixed.status !== 'success') {
          const why = desk.explain(text(fixed && fixed.message), 'Not corrected: the program did not take the correction.');
          desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
          return;
        }
        if (changes.drname) desk.doctorsChanged();
      }
      const age = $('#today-age').value.trim();
      const answer = await desk.call('update_patient_details', {
        phid, pname: $('#today-name').value, pfhname: $('#today-father').value,
        age: /^\d+$/.test(age) ? Number(age) : age, gender: $('#today-gender').value,
        mobile: $('#today-mobile').value, ptype: $('#today-type').value, conslt_fee: Number(fee),
      }).catch((err) => ({ status: 'error', message: String(err && err.message ? err.message : err) }));
      if (answer && answer.status === 'success') {
        stopCorrection();
        await load();
        desk.say(state, 'corrected', 'Corrected: PHID ' + text(phid) + '.', { kind: 'ok' });
      } else {
        const why = desk.explain(text(answer && answer.message), 'Not corrected: the program did not take the correction.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      }
    });

    // Bookings of other desks on a shared register show when asked.
    $('#today-refresh').addEventListener('click', load);
    desk.onStored(load);
    load();
  },
});
