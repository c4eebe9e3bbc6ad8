// Pad printing: after a booking, prints its details straight onto the pad
// paper in the desk's default printer, at the positions of the hospital
// configuration's print layout. There is no preview and no dialog: the
// program answers once the job is with the printer's spooler.
desk.register({
  id: 'pad',
  title: 'Pad print',
  render(section, desk) {
    section.innerHTML = `
      <p id="pad-booking" class="desk-muted" data-state="none">No booking yet: book a visit first.</p>
      <button type="button" id="pad-print" disabled>Pad print</button>
      <p id="pad-state" class="desk-muted" data-state="idle"></p>`;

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
      state.textContent = '';
      state.dataset.state = 'idle';
    }

    button.addEventListener('click', async () => {
      const pinfo = desk.booking;
      if (!pinfo) {
        desk.showError('There is no booking to print on the pad.');
        return;
      }
      // One press, one job: the button stays off until the program answers.
      printing = true;
      button.disabled = true;
      state.textContent = 'Printing on the default printer…';
      state.dataset.state = 'pending';
      try {
        await desk.call('padprint', pinfo);
        state.textContent = 'Sent to the printer: ' + (text(pinfo.p_name) || 'the booking') + '.';
        state.dataset.state = 'resolved';
      } catch (err) {
        // desk.call has put the reason in the error bar.
        state.textContent = 'The pad was not printed.';
        state.dataset.state = 'rejected';
      } finally {
        printing = false;
        button.disabled = !desk.booking;
      }
    });

    desk.onBooking(show);
    show(desk.booking);
  },
});
