// Hospital details: the name, address and phone numbers that slips and fee
// reports print. Saving hands them to the program, which keeps them in its
// hospital configuration file. All three are needed: the program stores what
// it is given, so an empty field would wipe the printed detail.
//
// The form shows the details as the program holds them (get_hospital_config),
// read when the desk opens and after each save.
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
    // The details as the program holds them, into the form and the line above it.
    async function showStored() {
      try {
        const config = await desk.call('get_hospital_config');
        const h = config && typeof config.hospital === 'object' && config.hospital ? config.hospital : {};
        const text = (v) => (v === undefined || v === null ? '' : String(v));
        for (const f of fields) f.input.value = text(h[f.key]);
        stored.dataset.known = 'yes';
        stored.textContent = 'Stored: ' + fields.map((f) => text(h[f.key]) || '(empty)').join(' · ');
      } catch (err) {
        const why = desk.explain(err, 'The program did not give its hospital details.');
        stored.dataset.known = 'no';
        stored.textContent = why.text;
        stored.title = why.details;
      }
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
          desk.say(answer, 'error', 'Not saved: the program could not write its hospital configuration.',
            { kind: 'error', details: text });
        } else {
          await showStored();
          desk.say(answer, 'saved', text, { kind: 'ok' });
        }
      } catch (err) {
        const why = desk.explain(err, 'Not saved: the program did not answer.');
        desk.say(answer, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    });

    showStored();
  },
});
