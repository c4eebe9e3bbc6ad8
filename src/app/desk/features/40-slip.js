// Booking slip: after a booking, opens the program's slip window for it with
// the doctor's degree and specialization. Whether the print dialog opens by
// itself is the hospital configuration's choice, not this page's. Other
// features print a slip for any booking through desk.printSlip(pinfo), with
// the degree and specialization last given for its doctor.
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
      <button type="button" id="slip-print" disabled>Print slip</button>
      <p class="desk-muted">For an earlier booking: find the patient under Patients and press its "Print slip".</p>
      <div id="slip-state" data-state="idle"></div>`;

    const summary = section.querySelector('#slip-booking');
    const degree = section.querySelector('#slip-degree');
    const specialization = section.querySelector('#slip-specialization');
    const button = section.querySelector('#slip-print');
    const state = section.querySelector('#slip-state');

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

    button.addEventListener('click', async () => {
      const pinfo = desk.booking;
      if (!pinfo) {
        desk.say(state, 'rejected', 'There is no booking to print a slip for.', { kind: 'error' });
        return;
      }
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
    });

    desk.onBooking(show);
    show(desk.booking);
  },
});
