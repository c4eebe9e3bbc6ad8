// Booking slip: after a booking, opens the program's slip window for it with
// the doctor's degree and specialization. Whether the print dialog opens by
// itself is the hospital configuration's choice, not this page's. Other
// features print a slip for any booking through desk.printSlip(pinfo), with
// the degree and specialization last given for its doctor.
//
// What follows a saved booking is the desk's setting "after_save" in the desk
// section of the configuration (get_hospital_config, update_desk_settings):
// "slip" (also when it is not set) opens the slip, "pad" prints the booking on
// the pad. The booking form calls desk.afterSave(pinfo) for each booking it
// saves.
desk.register({
  id: 'slip',
  title: 'Booking slip',
  render(section, desk) {
    section.innerHTML = `
      <p id="slip-booking" class="desk-muted" data-state="none">No booking yet: book a visit first.</p>
      <div class="desk-row">
        <div>
          <label for="slip-degree">Doctor's degree</label>
          <input id="slip-degree" type="text" autocomplete="off" value="MBBS">
        </div>
        <div>
          <label for="slip-specialization">Specialization</label>
          <input id="slip-specialization" type="text" autocomplete="off" value="General Medicine">
        </div>
      </div>
      <label for="slip-after-save">After saving a booking</label>
      <select id="slip-after-save">
        <option value="slip">Open the slip</option>
        <option value="pad">Print on the pad</option>
      </select>
      <button type="button" id="slip-print" disabled>Print slip</button>
      <p class="desk-muted">For an earlier booking: find the patient under Patients and press its "Print slip".</p>
      <div id="slip-state" data-state="idle"></div>`;

    const summary = section.querySelector('#slip-booking');
    const degree = section.querySelector('#slip-degree');
    const specialization = section.querySelector('#slip-specialization');
    const button = section.querySelector('#slip-print');
    const state = section.querySelector('#slip-state');
    const afterSave = section.querySelector('#slip-after-save');
    // The desk section as stored, so that a change keeps its other members.
    let deskSettings = {};

    // What the operator typed for each doctor, so that the next booking with
    // the same doctor brings it back.
    const doctors = new Map();

    function text(value) {
      return value === undefined || value === null ? '' : String(value);
    }

    function show(pinfo) {
      const line = desk.describeBooking(pinfo, { phid: 'PHID ', bid: 'booking ', drname: '' });
      if (!line) {
        summary.textContent = 'No booking yet: book a visit first.';
        summary.dataset.state = 'none';
        button.disabled = true;
        return;
      }
      summary.textContent = line;
      summary.dataset.state = 'booked';
      const known = doctors.get(text(pinfo.drname));
      if (known) {
        degree.value = known.degree;
        specialization.value = known.specialization;
      }
      button.disabled = false;
      desk.say(state, 'idle', '');
    }

    // The doctor's details for a slip: what the operator last gave for that
    // doctor, else what the fields hold.
    function doctorInfo(drname) {
      return doctors.get(text(drname)) || { degree: degree.value, specialization: specialization.value };
    }

    desk.printSlip = (pinfo) => desk.call('open_slip', pinfo, doctorInfo(pinfo && pinfo.drname));

    // Opens the slip window for `pinfo`, saying in the card how it went.
    async function openSlip(pinfo) {
      const drinfo = { degree: degree.value, specialization: specialization.value };
      doctors.set(text(pinfo.drname), drinfo);
      button.disabled = true;
      desk.say(state, 'pending', 'Opening the slip window…');
      try {
        await desk.call('open_slip', pinfo, drinfo);
        desk.say(state, 'resolved', 'Slip window opened for ' + (text(pinfo.p_name) || 'the booking') + '.',
          { kind: 'ok' });
      } catch (err) {
        const why = desk.explain(err, 'The slip could not be opened: the program could not make it.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = !desk.booking;
      }
    }

    button.addEventListener('click', () => {
      const pinfo = desk.booking;
      if (!pinfo) {
        desk.say(state, 'rejected', 'There is no booking to print a slip for.', { kind: 'error' });
        return undefined;
      }
      return openSlip(pinfo);
    });

    desk.afterSave = (pinfo) =>
      afterSave.value === 'pad' && desk.printOnPad ? desk.printOnPad(pinfo) : openSlip(pinfo);

    async function showSetting() {
      try {
        const config = await desk.call('get_hospital_config');
        const stored = config && config.desk && typeof config.desk === 'object' ? config.desk : {};
        deskSettings = stored;
        afterSave.value = stored.after_save === 'pad' ? 'pad' : 'slip';
      } catch (err) {
        const why = desk.explain(err, 'The program did not give the desk\'s settings: a saved booking opens its slip.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      }
    }

    afterSave.addEventListener('change', async () => {
      const wanted = afterSave.value;
      const next = Object.assign({}, deskSettings, { after_save: wanted });
      afterSave.disabled = true;
      desk.say(state, 'pending', 'Keeping the setting…');
      try {
        const answer = await desk.call('update_desk_settings', next);
        if (typeof answer === 'string' && answer.startsWith('Error')) {
          const why = desk.explain(answer, 'The setting was not kept: the program could not store it.');
          desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
        } else {
          deskSettings = next;
          desk.say(state, 'setting', wanted === 'pad' ? 'A saved booking now prints on the pad.'
            : 'A saved booking now opens its slip.', { kind: 'ok' });
        }
      } catch (err) {
        const why = desk.explain(err, 'The setting was not kept: the program could not store it.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        afterSave.disabled = false;
        afterSave.value = deskSettings.after_save === 'pad' ? 'pad' : 'slip';
      }
    });

    desk.onBooking(show);
    show(desk.booking);
    return showSetting();
  },
});
