// Pad printing: after a booking, prints its details straight onto the pad
// paper in the desk's default printer, at the positions of the hospital
// configuration's print layout. There is no preview and no dialog: the
// program answers once the job is with the printer's spooler. Other features
// print any booking on the pad through desk.padPrint(pinfo), or through
// desk.printOnPad(pinfo), which says in this card how it went. The calibration
// page shows where the printer puts each line of the layout, over millimetre
// rulers, to correct the positions or the layout's offset.
desk.register({
  id: 'pad',
  title: 'Pad print',
  render(section, desk) {
    section.innerHTML = `
      <p id="pad-booking" class="desk-muted" data-state="none">No booking yet: book a visit first.</p>
      <button type="button" id="pad-print" disabled>Pad print</button>
      <p class="desk-muted">For an earlier booking: find the patient under Patients and press its "Pad print".</p>
      <div id="pad-state" data-state="idle"></div>
      <p class="desk-muted">Lines off their fields on the pad? Print the layout over millimetre rulers, hold the
        sheet over a pad and read off how far to move them.</p>
      <button type="button" id="pad-calibration">Print calibration page</button>
      <div id="pad-calibration-state" data-state="idle"></div>`;

    const summary = section.querySelector('#pad-booking');
    const button = section.querySelector('#pad-print');
    const state = section.querySelector('#pad-state');
    let printing = false;

    function text(value) {
      return value === undefined || value === null ? '' : String(value);
    }

    function show(pinfo) {
      const line = desk.describeBooking(pinfo);
      if (!line) {
        summary.textContent = 'No booking yet: book a visit first.';
        summary.dataset.state = 'none';
        button.disabled = true;
        return;
      }
      summary.textContent = line;
      summary.dataset.state = 'booked';
      button.disabled = printing;
      desk.say(state, 'idle', '');
    }

    desk.padPrint = (pinfo) => desk.call('padprint', pinfo);

    // Prints `pinfo` on the pad, saying in the card how it went. One press,
    // one job: the button stays off until the program answers.
    async function print(pinfo) {
      printing = true;
      button.disabled = true;
      desk.say(state, 'pending', 'Printing on the default printer…');
      try {
        await desk.call('padprint', pinfo);
        desk.say(state, 'resolved', 'Sent to the printer: ' + (text(pinfo.p_name) || 'the booking') + '.',
          { kind: 'ok' });
      } catch (err) {
        const why = desk.explain(err, 'The pad was not printed: check that the desk has a default printer.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        printing = false;
        button.disabled = !desk.booking;
      }
    }
    desk.printOnPad = print;

    button.addEventListener('click', () => {
      const pinfo = desk.booking;
      if (!pinfo) {
        desk.say(state, 'rejected', 'There is no booking to print on the pad.', { kind: 'error' });
        return undefined;
      }
      return print(pinfo);
    });

    const calibrate = section.querySelector('#pad-calibration');
    const calibrationState = section.querySelector('#pad-calibration-state');
    calibrate.addEventListener('click', async () => {
      calibrate.disabled = true;
      desk.say(calibrationState, 'pending', 'Printing the calibration page on the default printer…');
      try {
        await desk.call('padprint_calibration');
        desk.say(calibrationState, 'resolved', 'Sent to the printer: the layout\'s labels over millimetre rulers.',
          { kind: 'ok' });
      } catch (err) {
        const why = desk.explain(err, 'The calibration page was not printed: check that the desk has a default printer.');
        desk.say(calibrationState, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        calibrate.disabled = false;
      }
    });

    desk.onBooking(show);
    show(desk.booking);
  },
});
