// Patients: the next patient number for a new patient, and a known patient
// found by PHID or by mobile number with the visits on record. A patient
// found here can be taken over into the booking form (the window event
// "deskpatient" carries the details; desk.patient keeps the last one).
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
      <div id="patient-result" data-state="idle" hidden>
        <p id="patient-details" class="desk-value"></p>
        <button type="button" id="patient-use" class="secondary">Book this patient</button>
      </div>
      <p id="patient-state" class="desk-muted" data-state="idle"></p>
      <table id="patient-history" hidden>
        <thead><tr><th>PHID</th><th>Date</th><th>Name</th><th>Age</th><th>Father</th><th>Doctor</th><th>Fee</th></tr></thead>
        <tbody></tbody>
      </table>`;

    const $ = (sel) => section.querySelector(sel);
    const newPhid = $('#patient-new-phid');
    const findPhid = $('#patient-find-phid');
    const findMobile = $('#patient-find-mobile');
    const result = $('#patient-result');
    const detailsLine = $('#patient-details');
    const state = $('#patient-state');
    const history = $('#patient-history');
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

    function setState(name, message) {
      state.dataset.state = name;
      state.textContent = message;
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
            td.textContent = key === 'date' && text(v.date) === '' ? '(no date)' : text(v[key]);
          }
          tr.appendChild(td);
        }
        body.appendChild(tr);
      }
      history.dataset.rows = String(visits.length);
      history.hidden = visits.length === 0;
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

    $('#patient-new').addEventListener('click', (e) =>
      withButton(e.currentTarget, async () => {
        newPhid.dataset.state = 'pending';
        try {
          const phid = await desk.call('generate_phid');
          newPhid.textContent = 'Next PHID: ' + text(phid);
          newPhid.dataset.state = 'resolved';
          found = null;
          result.hidden = true;
          announce({ phid, isNew: true });
        } catch (err) {
          // desk.call has shown the reason in the error bar.
          newPhid.textContent = 'Next PHID: failed';
          newPhid.dataset.state = 'rejected';
        }
      }));

    async function lookUp() {
      const phid = phidValue(findPhid.value);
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
        found = {
          phid,
          name: info.name,
          age: info.age,
          gender: info.gender,
          father: info.father,
          mobile: info.mobile,
          address: info.address,
        };
        const parts = [text(info.name), text(info.age) && 'age ' + text(info.age), text(info.gender),
          text(info.father) && 'father ' + text(info.father), text(info.mobile), text(info.address)];
        detailsLine.textContent = 'PHID ' + text(phid) + ': ' + parts.filter((p) => p).join(' · ');
        result.hidden = false;
        result.dataset.state = 'found';
        const visits = Array.isArray(info.history) ? info.history : [];
        showVisits(visits);
        setState('found', visits.length + ' visit' + (visits.length === 1 ? '' : 's') + ' on record.');
      } catch (err) {
        setState('rejected', 'The lookup failed.');
      }
    }

    $('#patient-find').addEventListener('click', (e) => withButton(e.currentTarget, lookUp));
    findPhid.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') lookUp();
    });

    $('#patient-find-by-mobile').addEventListener('click', (e) =>
      withButton(e.currentTarget, async () => {
        const mobile = findMobile.value;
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
          setState('rejected', 'The lookup failed.');
        }
      }));

    $('#patient-use').addEventListener('click', () => {
      if (!found) {
        desk.showError('Find a patient first.');
        return;
      }
      announce(found);
      desk.showMessage('PHID ' + text(found.phid) + ' is in the booking form.');
    });
  },
});
