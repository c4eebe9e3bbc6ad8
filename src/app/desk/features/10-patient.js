// Patients: the next patient number for a new patient, and a known patient
// found by part of the name (find_patients, any script), by PHID or by mobile
// number with the visits on record. A patient
// found here can be taken over into the booking form (the window event
// "deskpatient" carries the details; desk.patient keeps the last one), and
// any visit on record can have its slip or pad print made again.
desk.register({
  id: 'patient',
  title: 'Patients',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <div class="desk-muted">New patient</div>
          <div id="patient-new-phid" class="desk-value" data-state="idle">Next PHID: –</div>
        </div>
        <div><button type="button" id="patient-new">Register new patient</button></div>
      </div>
      <label for="patient-find-name">Find by name (any part, any script)</label>
      <div class="desk-row">
        <div><input id="patient-find-name" type="search" autocomplete="off" placeholder="e.g. सीता or kulk"></div>
        <div><button type="button" id="patient-find-by-name">Find name</button></div>
      </div>
      <div id="patient-names-box" class="desk-scroll" hidden>
        <table id="patient-names">
          <thead><tr><th>PHID</th><th>Name</th><th>Age</th><th>Mobile</th><th>Last visit</th><th>Doctor</th><th></th></tr></thead>
          <tbody></tbody>
        </table>
      </div>
      <div class="desk-row">
        <div>
          <label for="patient-find-phid">Find by PHID</label>
          <input id="patient-find-phid" type="text" inputmode="numeric" autocomplete="off">
        </div>
        <div>
          <label for="patient-find-mobile">Find by mobile number</label>
          <input id="patient-find-mobile" type="text" inputmode="tel" autocomplete="off">
        </div>
      </div>
      <div class="desk-row">
        <div><button type="button" id="patient-find">Find PHID</button></div>
        <div><button type="button" id="patient-find-by-mobile">Find mobile</button></div>
      </div>
      <div id="patient-state" data-state="idle"></div>
      <div id="patient-result" data-state="idle" hidden>
        <p id="patient-details" class="desk-value"></p>
        <button type="button" id="patient-use" class="secondary">Book this patient</button>
      </div>
      <div id="patient-history-box" class="desk-scroll" hidden>
        <table id="patient-history">
          <thead><tr>
            <th>PHID</th><th>Date</th><th>Name</th><th>Age</th><th>Father</th><th>Doctor</th><th>Fee</th><th>Reprint</th>
          </tr></thead>
          <tbody></tbody>
        </table>
      </div>`;

    const $ = (sel) => section.querySelector(sel);
    const newPhid = $('#patient-new-phid');
    const findPhid = $('#patient-find-phid');
    const findMobile = $('#patient-find-mobile');
    const result = $('#patient-result');
    const detailsLine = $('#patient-details');
    const state = $('#patient-state');
    const history = $('#patient-history');
    const historyBox = $('#patient-history-box');
    let found = null;

    function text(v) {
      return v === undefined || v === null ? '' : String(v);
    }

    // What the operator typed as a PHID: a whole number is sent as a number,
    // anything else as the text itself (the program decides what it matches).
    function phidValue(raw) {
      const t = raw.trim();
      return /^\d+$/.test(t) && Number.isSafeInteger(Number(t)) ? Number(t) : t;
    }

    function setState(name, message, options) {
      desk.say(state, name, message, options);
    }

    // The booking behind a visit, as the slip and the pad want it. The visit
    // summary lacks the gender, address, mobile number and booking type, so
    // they come from that day's fee history of the visit's doctor; the
    // booking number is the visit's place in that list, as on the day.
    async function bookingOf(visit) {
      const rows = await desk.call('get_history', text(visit.date), text(visit.date), text(visit.drname));
      const list = Array.isArray(rows) ? rows : [];
      const at = list.findIndex((r) => text(r.phid) === text(visit.phid));
      const row = at >= 0 ? list[at] : {};
      return {
        phid: visit.phid,
        bid: at >= 0 ? at + 1 : '',
        p_name: text(row.name !== undefined ? row.name : visit.name),
        fathername: text(row.fathername !== undefined ? row.fathername : visit.fathername),
        p_age: row.age !== undefined ? row.age : visit.age,
        gender: text(row.gender),
        p_address: text(row.address),
        p_mob_nu: text(row.mob),
        drname: text(visit.drname),
        p_type: text(row.btype),
        conslt_fee: row.fee !== undefined ? row.fee : visit.fee,
      };
    }

    async function reprint(button, visit, what) {
      const print = what === 'slip' ? desk.printSlip : desk.padPrint;
      const label = what === 'slip' ? 'slip' : 'pad print';
      const who = text(visit.name) || 'PHID ' + text(visit.phid);
      if (typeof print !== 'function') {
        setState('rejected', 'This desk has no ' + label + ' feature.', { kind: 'error' });
        return;
      }
      button.disabled = true;
      setState('pending', (what === 'slip' ? 'Opening the slip of ' : 'Printing the pad of ') + who + '…');
      try {
        const pinfo = await bookingOf(visit);
        await print(pinfo);
        setState('reprinted', what === 'slip'
          ? 'Slip window opened for ' + who + ' (' + text(visit.date) + ').'
          : 'Pad print sent to the printer for ' + who + ' (' + text(visit.date) + ').', { kind: 'ok' });
      } catch (err) {
        const why = desk.explain(err, what === 'slip'
          ? 'The slip of ' + who + ' could not be opened.'
          : 'The pad of ' + who + ' was not printed.');
        setState('rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    }

    function showVisits(visits) {
      const body = history.querySelector('tbody');
      body.replaceChildren();
      for (const v of visits) {
        const tr = document.createElement('tr');
        for (const key of ['phid', 'date', 'name', 'age', 'fathername', 'drname', 'fee']) {
          const td = document.createElement('td');
          if (key === 'phid') {
            // A PHID in the list looks that patient up.
            const a = document.createElement('a');
            a.href = '#';
            a.className = 'patient-pick';
            a.dataset.phid = text(v.phid);
            a.textContent = text(v.phid);
            a.addEventListener('click', (e) => {
              e.preventDefault();
              findPhid.value = text(v.phid);
              lookUp();
            });
            td.appendChild(a);
          } else {
            td.textContent = key === 'date' && text(v.date) === '' ? '(no date)'
              : key === 'date' ? desk.formatDate(v.date) : text(v[key]);
          }
          tr.appendChild(td);
        }
        // A placeholder booking has no visit to print.
        const actions = document.createElement('td');
        actions.className = 'patient-reprint';
        if (text(v.date) !== '') {
          for (const [what, label] of [['slip', 'Print slip'], ['pad', 'Pad print']]) {
            const b = document.createElement('button');
            b.type = 'button';
            b.className = 'secondary patient-reprint-' + what;
            b.textContent = label;
            b.addEventListener('click', () => reprint(b, v, what));
            actions.appendChild(b);
          }
        }
        tr.appendChild(actions);
        body.appendChild(tr);
      }
      history.dataset.rows = String(visits.length);
      historyBox.hidden = visits.length === 0;
    }

    function announce(patient) {
      desk.patient = patient;
      window.dispatchEvent(new CustomEvent('deskpatient', { detail: patient }));
    }

    async function withButton(button, work) {
      button.disabled = true;
      try {
        await work();
      } finally {
        button.disabled = false;
      }
    }

    // Once shown, the next number follows every record the desk adds.
    let newPhidShown = false;
    async function askNewPhid() {
      newPhid.dataset.state = 'pending';
      try {
        const phid = await desk.call('generate_phid');
        newPhid.textContent = 'Next PHID: ' + text(phid);
        newPhid.dataset.state = 'resolved';
        newPhidShown = true;
        return phid;
      } catch (err) {
        const why = desk.explain(err, 'The program did not give the next patient number.');
        newPhid.textContent = 'Next PHID: not known';
        newPhid.dataset.state = 'rejected';
        setState('rejected', why.text, { kind: 'error', details: why.details });
        return null;
      }
    }
    desk.onStored(() => (newPhidShown ? askNewPhid() : null));

    $('#patient-new').addEventListener('click', (e) =>
      withButton(e.currentTarget, async () => {
        const phid = await askNewPhid();
        if (phid === null) return;
        found = null;
        result.hidden = true;
        announce({ phid, isNew: true });
        setState('new', 'PHID ' + text(phid) + ' is in the booking form for a new patient.');
      }));

    async function lookUp() {
      const phid = phidValue(findPhid.value);
      if (text(phid) === '') {
        setState('invalid', 'Enter the PHID to look up.', { kind: 'error' });
        findPhid.focus();
        return;
      }
      setState('pending', 'Looking up PHID ' + text(phid) + '…');
      result.hidden = true;
      try {
        const info = await desk.call('get_phid_info', phid);
        if (!info || info.found !== true) {
          found = null;
          showVisits([]);
          setState('notfound', 'No patient with PHID ' + text(phid) + '.');
          return;
        }
        const visits = Array.isArray(info.history) ? info.history : [];
        found = {
          phid,
          name: info.name,
          age: info.age,
          gender: info.gender,
          father: info.father,
          mobile: info.mobile,
          address: info.address,
          // Visits with a date: a placeholder booking is no visit.
          visits: visits.filter((v) => text(v.date) !== '').length,
        };
        const parts = [text(info.name), text(info.age) && 'age ' + text(info.age), text(info.gender),
          text(info.father) && 'father ' + text(info.father), text(info.mobile), text(info.address)];
        detailsLine.textContent = 'PHID ' + text(phid) + ': ' + parts.filter((p) => p).join(' · ');
        result.hidden = false;
        result.dataset.state = 'found';
        showVisits(visits);
        setState('found', visits.length + ' visit' + (visits.length === 1 ? '' : 's') + ' on record.');
      } catch (err) {
        const why = desk.explain(err, 'The lookup of PHID ' + text(phid) + ' failed.');
        setState('rejected', why.text, { kind: 'error', details: why.details });
      }
    }

    $('#patient-find').addEventListener('click', (e) => withButton(e.currentTarget, lookUp));
    findPhid.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') lookUp();
    });

    async function lookUpMobile() {
      const mobile = findMobile.value;
      if (mobile.trim() === '') {
        setState('invalid', 'Enter the mobile number to look up.', { kind: 'error' });
        findMobile.focus();
        return;
      }
      setState('pending', 'Looking up ' + mobile + '…');
      result.hidden = true;
      found = null;
      try {
        const visits = await desk.call('mobile_history', mobile);
        const list = Array.isArray(visits) ? visits : [];
        showVisits(list);
        const patients = new Set(list.map((v) => text(v.phid)));
        setState(list.length ? 'found' : 'notfound',
          list.length
            ? list.length + ' visit' + (list.length === 1 ? '' : 's') + ' of ' + patients.size + ' patient' +
              (patients.size === 1 ? '' : 's') + ' with this mobile number.'
            : 'No visits with this mobile number.');
      } catch (err) {
        const why = desk.explain(err, 'The lookup of ' + mobile + ' failed.');
        setState('rejected', why.text, { kind: 'error', details: why.details });
      }
    }

    $('#patient-find-by-mobile').addEventListener('click', (e) => withButton(e.currentTarget, lookUpMobile));
    findMobile.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') lookUpMobile();
    });

    const findName = $('#patient-find-name');
    const names = $('#patient-names');
    const namesBox = $('#patient-names-box');

    // The patients found by name, newest visit first, each bookable from its
    // own last visit.
    function showNames(list) {
      const body = names.querySelector('tbody');
      body.replaceChildren();
      for (const p of list) {
        const tr = document.createElement('tr');
        for (const value of [p.phid, p.name, p.age, p.mobile, desk.formatDate(p.date), p.drname]) {
          const td = document.createElement('td');
          td.textContent = text(value);
          tr.appendChild(td);
        }
        const td = document.createElement('td');
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'secondary patient-name-use';
        b.textContent = 'Book';
        b.addEventListener('click', () => {
          found = { phid: p.phid, name: p.name, age: p.age, gender: p.gender, father: p.fathername,
            mobile: p.mobile, address: p.address, visits: 1 };
          announce(found);
          setState('taken', 'PHID ' + text(p.phid) + ' is in the booking form.', { kind: 'ok' });
        });
        td.appendChild(b);
        tr.appendChild(td);
        body.appendChild(tr);
      }
      names.dataset.rows = String(list.length);
      namesBox.hidden = list.length === 0;
    }

    async function lookUpName() {
      const name = findName.value;
      if (name.trim() === '') {
        setState('invalid', 'Enter a part of the name to look for.', { kind: 'error' });
        findName.focus();
        return;
      }
      setState('pending', 'Looking for ' + name.trim() + '…');
      try {
        const list = await desk.call('find_patients', name);
        const patients = Array.isArray(list) ? list : [];
        showNames(patients);
        setState(patients.length ? 'found' : 'notfound', patients.length
          ? patients.length + ' patient' + (patients.length === 1 ? '' : 's') + ' found' +
            (patients.length >= 50 ? ' (the 50 seen last; type more of the name)' : '') + '.'
          : 'No patient with "' + name.trim() + '" in the name.');
      } catch (err) {
        showNames([]);
        const why = desk.explain(err, 'The search for "' + name.trim() + '" failed.');
        setState('rejected', why.text, { kind: 'error', details: why.details });
      }
    }

    $('#patient-find-by-name').addEventListener('click', (e) => withButton(e.currentTarget, lookUpName));
    findName.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') lookUpName();
    });

    $('#patient-use').addEventListener('click', () => {
      if (!found) {
        setState('invalid', 'Find a patient first.', { kind: 'error' });
        return;
      }
      announce(found);
      setState('taken', 'PHID ' + text(found.phid) + ' is in the booking form.', { kind: 'ok' });
    });
  },
});
