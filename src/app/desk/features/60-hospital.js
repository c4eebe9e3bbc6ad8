// Hospital details: the name, address and phone numbers that slips and fee
// reports print. Saving hands them to the program, which keeps them in its
// hospital configuration file. All three are needed: the program stores what
// it is given, so an empty field would wipe the printed detail.
//
// No program method reads the configuration back, so the desk shows what it
// saved itself in this window (kept in sessionStorage of the service's
// origin, per hospital code) and says so when it does not know.
desk.register({
  id: 'hospital',
  title: 'Hospital details',
  render(section, desk) {
    section.innerHTML = `
      <p id="hospital-stored" class="desk-stored" data-known="no"></p>
      <div class="desk-row">
        <div>
          <label for="hospital-name">Hospital name</label>
          <input id="hospital-name" type="text" autocomplete="off" required>
        </div>
        <div>
          <label for="hospital-mobile">Phone numbers</label>
          <input id="hospital-mobile" type="text" autocomplete="off" required placeholder="+91 9000000000, +91 9000000000">
        </div>
      </div>
      <label for="hospital-address">Address</label>
      <input id="hospital-address" type="text" autocomplete="off" required>
      <button type="button" id="hospital-save">Save hospital details</button>
      <div id="hospital-answer" data-state="idle"></div>`;

    const name = section.querySelector('#hospital-name');
    const address = section.querySelector('#hospital-address');
    const mobile = section.querySelector('#hospital-mobile');
    const button = section.querySelector('#hospital-save');
    const answer = section.querySelector('#hospital-answer');
    const stored = section.querySelector('#hospital-stored');
    const fields = [
      { input: name, key: 'hospital_name', label: 'the hospital name' },
      { input: address, key: 'address', label: 'the address' },
      { input: mobile, key: 'mobile', label: 'the phone numbers' },
    ];
    const storageKey = 'velmora.desk.hospital-details.' + desk.hospital;

    function known() {
      try {
        const v = JSON.parse(window.sessionStorage.getItem(storageKey) || 'null');
        return v && typeof v === 'object' && fields.every((f) => typeof v[f.key] === 'string') ? v : null;
      } catch (err) {
        return null;
      }
    }

    function remember(values) {
      try {
        if (values) window.sessionStorage.setItem(storageKey, JSON.stringify(values));
        else window.sessionStorage.removeItem(storageKey);
      } catch (err) {
        // Without storage the desk only forgets sooner.
      }
    }

    function showStored() {
      const v = known();
      if (!v) {
        stored.dataset.known = 'no';
        stored.textContent = 'The desk does not know the stored details; saving replaces them.';
        return;
      }
      stored.dataset.known = 'yes';
      stored.textContent = 'Stored (saved from this desk at ' + v.saved_at + '): ' +
        [v.hospital_name, v.address, v.mobile].join(' · ');
      for (const f of fields) f.input.value = v[f.key];
    }

    function and(list) {
      return list.length < 2 ? list.join('') : list.slice(0, -1).join(', ') + ' and ' + list[list.length - 1];
    }

    for (const f of fields) {
      f.input.addEventListener('input', () => f.input.removeAttribute('aria-invalid'));
    }

    button.addEventListener('click', async () => {
      const missing = fields.filter((f) => f.input.value.trim() === '');
      for (const f of fields) {
        if (missing.includes(f)) f.input.setAttribute('aria-invalid', 'true');
        else f.input.removeAttribute('aria-invalid');
      }
      if (missing.length) {
        const what = and(missing.map((f) => f.label));
        desk.say(answer, 'invalid', 'Not saved: enter ' + what + '. Slips and reports print all three.',
          { kind: 'error' });
        missing[0].input.focus();
        return;
      }
      const data = { hospital_name: name.value, address: address.value, mobile: mobile.value };
      button.disabled = true;
      desk.say(answer, 'pending', 'Saving…');
      try {
        // The program answers with a message; a failure to save is an answer
        // that begins with "Error: ", not a rejection.
        const text = String(await desk.call('update_hospital_config', data));
        if (text.startsWith('Error: ')) {
          // The program may hold the new details in memory without its file:
          // the desk no longer knows what is stored.
          remember(null);
          showStored();
          desk.say(answer, 'error', 'Not saved: the program could not write its hospital configuration.',
            { kind: 'error', details: text });
        } else {
          const now = new Date();
          const two = (n) => String(n).padStart(2, '0');
          remember(Object.assign({ saved_at: two(now.getHours()) + ':' + two(now.getMinutes()) }, data));
          showStored();
          desk.say(answer, 'saved', text, { kind: 'ok' });
        }
      } catch (err) {
        remember(null);
        showStored();
        const why = desk.explain(err, 'Not saved: the program did not answer.');
        desk.say(answer, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    });

    showStored();
  },
});
