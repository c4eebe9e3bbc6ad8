// Booking: today's visit of a patient with a doctor, booking type, fee and
// how it was paid; a placeholder booking; and the correction of today's
// booking. The doctor is chosen from the register's doctors (desk.doctors(),
// their fee filled in) or typed anew, which adds the doctor to the list; the
// visit is booked with its payment mode in one step (book_visit). A saved booking becomes desk.booking for the slip, pad and report
// features. The form takes over a patient chosen in the Patients feature; one
// with earlier visits comes back for a follow-up.
desk.register({
  id: 'booking',
  title: 'Book a visit',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <label for="booking-phid">PHID</label>
          <input id="booking-phid" type="text" inputmode="numeric" autocomplete="off">
        </div>
        <div><button type="button" id="booking-new-phid" class="secondary">Next PHID</button></div>
      </div>
      <div class="desk-row">
        <div>
          <label for="booking-name">Patient's name</label>
          <input id="booking-name" type="text" autocomplete="off">
        </div>
        <div>
          <label for="booking-father">Father's name</label>
          <input id="booking-father" type="text" autocomplete="off">
        </div>
      </div>
      <div class="desk-row">
        <div>
          <label for="booking-age">Age</label>
          <input id="booking-age" type="text" inputmode="numeric" autocomplete="off">
        </div>
        <div>
          <label for="booking-gender">Gender</label>
          <select id="booking-gender">
            <option>Male</option><option>Female</option><option>Other</option>
          </select>
        </div>
        <div>
          <label for="booking-mobile">Mobile number</label>
          <input id="booking-mobile" type="text" inputmode="tel" autocomplete="off">
        </div>
      </div>
      <label for="booking-address">Address</label>
      <input id="booking-address" type="text" autocomplete="off">
      <div class="desk-row">
        <div>
          <label for="booking-doctor">Doctor</label>
          <input id="booking-doctor" type="text" autocomplete="off" list="booking-doctors" placeholder="Choose or type a name">
          <datalist id="booking-doctors"></datalist>
        </div>
        <div>
          <label for="booking-type">Booking type</label>
          <select id="booking-type">
            <option>New</option><option>Follow-up</option><option>Emergency</option>
          </select>
        </div>
      </div>
      <div class="desk-row">
        <div>
          <label for="booking-fee">Fee</label>
          <input id="booking-fee" type="text" inputmode="numeric" autocomplete="off">
        </div>
        <div>
          <label for="booking-pay">Paid by</label>
          <select id="booking-pay"></select>
        </div>
        <div id="booking-pay-other-box" hidden>
          <label for="booking-pay-other">Mode</label>
          <input id="booking-pay-other" type="text" autocomplete="off" placeholder="e.g. Cheque">
        </div>
      </div>
      <div class="desk-actions">
        <button type="button" id="booking-save">Book today's visit</button>
        <button type="button" id="booking-placeholder" class="secondary">Placeholder booking</button>
        <button type="button" id="booking-update" class="secondary">Correct today's booking</button>
      </div>
      <div id="booking-state" data-state="idle"></div>`;

    const $ = (sel) => section.querySelector(sel);
    const field = {
      phid: $('#booking-phid'),
      name: $('#booking-name'),
      father: $('#booking-father'),
      age: $('#booking-age'),
      gender: $('#booking-gender'),
      mobile: $('#booking-mobile'),
      address: $('#booking-address'),
      doctor: $('#booking-doctor'),
      type: $('#booking-type'),
      fee: $('#booking-fee'),
      pay: $('#booking-pay'),
      payOther: $('#booking-pay-other'),
    };
    const OTHER_MODE = '\u2026other';
    const state = $('#booking-state');
    const doctors = $('#booking-doctors');
    let bookingsMade = 0;

    function text(v) {
      return v === undefined || v === null ? '' : String(v);
    }

    // A number typed as digits (with an optional fraction) is sent as a
    // number; an empty field as null; anything else as the text typed.
    function numberOrText(raw) {
      const t = raw.trim();
      if (t === '') return null;
      if (/^-?\d+(\.\d+)?$/.test(t) && Number.isFinite(Number(t))) {
        const n = Number(t);
        if (!Number.isInteger(n) || Number.isSafeInteger(n)) return n;
      }
      return t;
    }

    function setState(name, message, options) {
      desk.say(state, name, message, options);
    }

    function setFailed(name, err, sentence) {
      const why = desk.explain(err, sentence);
      setState(name, why.text, { kind: 'error', details: why.details });
    }

    // Today's local date in the form of a booking's date.
    function today() {
      const d = new Date();
      const two = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
    }

    // The booking number is the booking's place in the day's list of its
    // doctor, as a reprint of its slip finds it later; when that list cannot
    // be read, the count of bookings made in this window stands in.
    async function bookingNumber(phid, drname) {
      try {
        const rows = await desk.call('get_history', today(), today(), drname);
        const at = Array.isArray(rows) ? rows.findIndex((r) => text(r.phid) === text(phid)) : -1;
        if (at >= 0) return at + 1;
      } catch (err) {
        // The count below is the fallback.
      }
      return bookingsMade;
    }

    function selectValue(select, value) {
      const t = text(value);
      if (t === '') return;
      if (![...select.options].some((o) => o.value === t)) {
        const o = document.createElement('option');
        o.textContent = t;
        select.appendChild(o);
      }
      select.value = t;
    }

    // The register's doctors as the doctor field offers them; a name chosen
    // from them brings the doctor's fee.
    let listed = [];
    async function loadDoctors() {
      try {
        listed = await desk.doctors();
      } catch (err) {
        listed = [];
      }
      doctors.replaceChildren();
      for (const d of listed) {
        const o = document.createElement('option');
        o.value = d.name;
        o.label = [d.degree, d.fee === null ? '' : 'fee ' + d.fee, d.active ? '' : 'not active'].filter(Boolean).join(' \u00b7 ');
        doctors.appendChild(o);
      }
      doctors.dataset.count = String(listed.length);
    }
    let feeFilled = false;
    field.doctor.addEventListener('input', () => {
      const d = listed.find((x) => x.name === field.doctor.value.trim());
      if (d && d.fee !== null && (feeFilled || field.fee.value.trim() === '')) {
        field.fee.value = String(d.fee);
        feeFilled = true;
      }
    });
    field.fee.addEventListener('input', () => { feeFilled = false; });

    // The payment modes: every desk's, the ones this clinic used today, and
    // another mode typed in.
    async function loadModes() {
      const modes = desk.PAY_MODES.slice();
      try {
        const day = await desk.call('get_day_bookings', desk.today());
        for (const row of Array.isArray(day) ? day : []) {
          const m = row && typeof row.pay_mode === 'string' ? row.pay_mode : '';
          if (m !== '' && !modes.some(([v]) => v === m)) modes.push([m, m]);
        }
      } catch (err) {
        // The modes every desk has are enough to book.
      }
      const chosen = field.pay.value;
      field.pay.replaceChildren();
      for (const [value, label] of [['', 'Choose\u2026'], ...modes, [OTHER_MODE, 'Another mode\u2026']]) {
        const o = document.createElement('option');
        o.value = value;
        o.textContent = label;
        field.pay.appendChild(o);
      }
      field.pay.value = [...field.pay.options].some((o) => o.value === chosen) ? chosen : '';
    }
    function payMode() {
      return field.pay.value === OTHER_MODE ? field.payOther.value.trim() : field.pay.value;
    }
    function showOtherMode() {
      $('#booking-pay-other-box').hidden = field.pay.value !== OTHER_MODE;
    }
    field.pay.addEventListener('change', () => {
      showOtherMode();
      if (field.pay.value === OTHER_MODE) field.payOther.focus();
    });

    // What the last patient's visit leaves behind: nothing of doctor, fee
    // and payment.
    function clearVisit() {
      field.doctor.value = '';
      field.fee.value = '';
      feeFilled = false;
      field.pay.value = '';
      field.payOther.value = '';
      showOtherMode();
    }

    async function withButtons(work) {
      const buttons = section.querySelectorAll('button');
      buttons.forEach((b) => { b.disabled = true; });
      try {
        await work();
      } finally {
        buttons.forEach((b) => { b.disabled = false; });
      }
    }

    // Whether the PHID in the form is a new patient's, handed out for this
    // booking: such a booking is first checked against the register for the
    // same patient under another PHID.
    let newPatient = false;

    // What must be filled in before a booking reaches the register, or null.
    function missingForBooking() {
      const missing = [];
      if (field.phid.value.trim() === '') missing.push('the PHID');
      if (field.name.value.trim() === '') missing.push("the patient's name");
      if (field.doctor.value.trim() === '') missing.push('the doctor');
      if (field.type.value.trim() === '') missing.push('the booking type');
      if (field.fee.value.trim() === '') missing.push('the fee');
      if (payMode() === '') missing.push('how it was paid');
      if (missing.length) {
        const list = missing.length < 2 ? missing[0] : missing.slice(0, -1).join(', ') + ' and ' + missing[missing.length - 1];
        return 'Not booked: enter ' + list + '.';
      }
      if (!/^\s*\d+\s*$/.test(field.fee.value)) return 'Not booked: the fee must be a whole number of rupees, such as 300.';
      return null;
    }

    const sameName = (a, b) => text(a).normalize('NFC').toLowerCase().replace(/\s+/g, ' ').trim() ===
      text(b).normalize('NFC').toLowerCase().replace(/\s+/g, ' ').trim();

    // A patient already in the register who may be the one in the form: the
    // same mobile number, or the same name with an age within a year.
    async function possibleDuplicate() {
      const mobile = field.mobile.value.trim();
      const age = Number(field.age.value);
      const byName = await desk.call('find_patients', field.name.value).catch(() => []);
      const byMobile = mobile ? await desk.call('mobile_history', mobile).catch(() => []) : [];
      const phid = text(field.phid.value).trim();
      const sameMobile = (Array.isArray(byMobile) ? byMobile : []).find((v) => text(v.phid) !== phid);
      if (sameMobile) return { phid: sameMobile.phid, date: sameMobile.date, drname: sameMobile.drname };
      const named = (Array.isArray(byName) ? byName : []).find((p) => text(p.phid) !== phid &&
        sameName(p.name, field.name.value) && Number.isFinite(age) && Math.abs(Number(p.age) - age) <= 1);
      return named ? { phid: named.phid, date: named.date, drname: named.drname } : null;
    }

    // Asks whether the booking is of `dup`'s patient; answers true to book
    // as a new patient, false when the operator took the other record.
    function askDuplicate(dup) {
      return new Promise((resolve) => {
        setState('duplicate', 'This may be PHID ' + text(dup.phid) + ', seen on ' + desk.formatDate(dup.date) +
          ' by ' + (text(dup.drname) || 'no doctor') + ': use that record?');
        const box = document.createElement('div');
        box.className = 'desk-actions';
        box.id = 'booking-duplicate';
        const use = document.createElement('button');
        use.type = 'button';
        use.id = 'booking-duplicate-use';
        use.textContent = 'Use PHID ' + text(dup.phid);
        const fresh = document.createElement('button');
        fresh.type = 'button';
        fresh.id = 'booking-duplicate-new';
        fresh.className = 'secondary';
        fresh.textContent = 'No: a new patient (Esc)';
        box.append(use, fresh);
        state.after(box);
        const done = (asNew) => {
          box.remove();
          section.removeEventListener('keydown', onKey, true);
          resolve(asNew);
        };
        const onKey = (e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            done(true);
          }
        };
        section.addEventListener('keydown', onKey, true);
        use.addEventListener('click', async () => {
          done(false);
          try {
            const info = await desk.call('get_phid_info', dup.phid);
            window.dispatchEvent(new CustomEvent('deskpatient', { detail: {
              phid: dup.phid, name: info.name, age: info.age, gender: info.gender, father: info.father,
              mobile: info.mobile, address: info.address, visits: 1 } }));
          } catch (err) {
            setFailed('rejected', err, 'The record of PHID ' + text(dup.phid) + ' could not be read.');
          }
        });
        fresh.addEventListener('click', () => done(true));
        use.focus();
      });
    }

    window.addEventListener('deskpatient', (event) => {
      const p = event.detail || {};
      newPatient = !!p.isNew;
      // Nothing of the patient booked before stays: doctor, fee and payment
      // start empty for every patient.
      clearVisit();
      // Another desk of a shared register may have added a doctor.
      loadDoctors();
      field.phid.value = text(p.phid);
      if (p.isNew) {
        for (const k of ['name', 'father', 'age', 'mobile', 'address']) field[k].value = '';
        field.type.value = 'New';
        setState('idle', 'New patient: PHID ' + text(p.phid) + '.');
        // A new patient's details are typed next.
        field.name.focus();
        return;
      }
      field.name.value = text(p.name);
      field.father.value = text(p.father);
      field.age.value = text(p.age);
      selectValue(field.gender, p.gender);
      field.mobile.value = text(p.mobile);
      field.address.value = text(p.address);
      const returning = Number(p.visits) > 0;
      field.type.value = returning ? 'Follow-up' : 'New';
      setState('idle', 'PHID ' + text(p.phid) + ' taken over from the patient lookup' +
        (returning ? ': a follow-up visit.' : '.'));
    });

    $('#booking-new-phid').addEventListener('click', () =>
      withButtons(async () => {
        try {
          field.phid.value = text(await desk.call('generate_phid'));
        } catch (err) {
          setFailed('rejected', err, 'No PHID: the program did not give the next patient number.');
        }
      }));

    $('#booking-save').addEventListener('click', () =>
      withButtons(async () => {
        const phid = numberOrText(field.phid.value);
        const age = numberOrText(field.age.value);
        const fee = numberOrText(field.fee.value);
        const drname = field.doctor.value.trim();
        const refusal = missingForBooking();
        if (refusal) {
          setState('invalid', refusal, { kind: 'error' });
          return;
        }
        if (newPatient) {
          setState('pending', 'Looking for this patient in the register…');
          const dup = await possibleDuplicate();
          if (dup && !(await askDuplicate(dup))) return;
        }
        setState('pending', 'Booking…');
        const mode = payMode();
        try {
          await desk.call('book_visit', {
            phid, P_name: field.name.value, fathername: field.father.value, P_age: age, gender: field.gender.value,
            P_mobile: field.mobile.value, P_address: field.address.value, conslt_fee: fee, p_type: field.type.value,
            drname, pay_mode: mode,
          });
        } catch (err) {
          // A new name that would share a listed doctor's report file.
          if (/^Same as /.test(desk.explain(err).details)) field.doctor.focus();
          setFailed('rejected', err, 'Not booked: the program did not record the booking.');
          return;
        }
        bookingsMade += 1;
        newPatient = false;
        desk.stored();
        desk.doctorsChanged();
        const pinfo = {
          phid,
          bid: await bookingNumber(phid, drname),
          p_name: field.name.value,
          fathername: field.father.value,
          p_age: age,
          gender: field.gender.value,
          p_address: field.address.value,
          p_mob_nu: field.mobile.value,
          drname,
          p_type: field.type.value,
          conslt_fee: fee,
          pay_type: mode,
        };
        desk.setBooking(pinfo);
        setState('saved', 'Booked: ' + (pinfo.p_name || 'PHID ' + text(phid)) + ', PHID ' + text(phid) + ' with ' +
          (drname || 'no doctor') + ', booking ' + text(pinfo.bid) + '.', { kind: 'ok' });
        // The modes used today, this one too; the slip or the pad, as the
        // desk's setting says; then the next patient starts at the search,
        // and, taken over, that patient's visit starts with nothing of this one.
        loadModes();
        if (desk.afterSave) await desk.afterSave(pinfo);
        desk.focusSearch();
      }));

    $('#booking-placeholder').addEventListener('click', () =>
      withButtons(async () => {
        const phid = numberOrText(field.phid.value);
        setState('pending', 'Recording a placeholder booking…');
        try {
          await desk.call('savedumybooking', phid, field.name.value, numberOrText(field.age.value),
            field.gender.value);
          setState('saved', 'Placeholder booking recorded for PHID ' + text(phid) + '.', { kind: 'ok' });
          desk.stored();
        } catch (err) {
          const raw = desk.explain(err).details;
          // A placeholder booking has no date: its "booking today" is the one
          // placeholder a patient can have.
          if (/UNIQUE constraint failed/.test(raw)) {
            setState('rejected', 'This patient already has a placeholder booking.', { kind: 'error', details: raw });
          } else {
            setFailed('rejected', err, 'No placeholder booking recorded.');
          }
        }
      }));

    $('#booking-update').addEventListener('click', () =>
      withButtons(async () => {
        const data = {
          pname: field.name.value,
          pfhname: field.father.value,
          age: numberOrText(field.age.value),
          gender: field.gender.value,
          mobile: field.mobile.value,
          ptype: field.type.value,
          conslt_fee: numberOrText(field.fee.value),
          phid: numberOrText(field.phid.value),
        };
        setState('pending', 'Correcting today\'s booking…');
        let answer;
        try {
          answer = await desk.call('update_patient_details', data);
        } catch (err) {
          setFailed('rejected', err, "Not corrected: the program did not change today's booking.");
          return;
        }
        // The program answers a status object; a failure is an answer with
        // the status "error", not a rejection.
        const message = answer && typeof answer.message === 'string' ? answer.message : JSON.stringify(answer);
        if (!answer || answer.status !== 'success') {
          // A missing member comes back as its name between quotes.
          const member = /^'(\w+)'$/.exec(message);
          const why = member
            ? { text: "Not corrected: the form did not send the booking's " + member[1] + '.', details: message }
            : desk.explain(message, "Not corrected: the program did not change today's booking.");
          setState('error', why.text, { kind: 'error', details: why.details });
          return;
        }
        setState('updated', message, { kind: 'ok' });
        const last = desk.booking;
        if (last && text(last.phid) === text(data.phid)) {
          desk.setBooking(Object.assign({}, last, {
            p_name: data.pname,
            fathername: data.pfhname,
            p_age: data.age,
            gender: data.gender,
            p_mob_nu: data.mobile,
            p_type: data.ptype,
            conslt_fee: data.conslt_fee,
          }));
        }
      }));

    window.addEventListener('deskdoctors', loadDoctors);
    loadDoctors();
    loadModes();
  },
});
