// Daily fee report: today's bookings of one doctor, each with how it was paid
// (get_day_bookings), written by the program as the day's PDF report. A doctor
// with no bookings today gets no report: an empty one would replace the
// day's real one. The program does not say where the file went; the desk
// names it by the rule the program follows:
// Documents/Velmora/<year>/<month>/<date>_<doctor>_fee_details.pdf under the
// home folder of the desk's user, and opens it from there.
desk.register({
  id: 'report',
  title: 'Daily fee report',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <label for="report-doctor">Doctor</label>
          <input id="report-doctor" type="text" autocomplete="off" placeholder="Doctor's name" list="booking-doctors">
        </div>
        <div>
          <div class="desk-muted">Day</div>
          <div id="report-day" class="desk-value"></div>
        </div>
      </div>
      <div class="desk-actions">
        <button type="button" id="report-generate">Daily fee report</button>
        <button type="button" id="report-open" class="secondary" disabled>Open the report</button>
      </div>
      <div id="report-state" data-state="idle"></div>`;

    const doctor = section.querySelector('#report-doctor');
    const day = section.querySelector('#report-day');
    const button = section.querySelector('#report-generate');
    const state = section.querySelector('#report-state');
    const open = section.querySelector('#report-open');
    const today = () => desk.today();
    let written = '';

    // A day's booking row as the report's patient info object: the payment
    // mode is its pay type ("Online" is the one the report counts online).
    function patientInfo(row) {
      const pinfo = {};
      const keys = [
        ['name', 'p_name'],
        ['age', 'p_age'],
        ['gender', 'gender'],
        ['address', 'p_address'],
        ['mob', 'p_mob_nu'],
        ['btype', 'p_type'],
        ['fee', 'conslt_fee'],
      ];
      for (const [from, to] of keys) {
        if (row && Object.prototype.hasOwnProperty.call(row, from)) pinfo[to] = row[from];
      }
      if (row && typeof row.pay_mode === 'string') pinfo.pay_type = row.pay_mode;
      return pinfo;
    }

    function show(text, stateName, options) {
      desk.say(state, stateName, text, options);
    }

    const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
      'October', 'November', 'December'];

    // Where the report of `name` made at `when` lies, in the documents folder.
    // The file name keeps of the doctor's name only letters, numbers, spaces
    // and underscores, without spaces at its ends, and spaces become "_".
    function reportPath(name, when) {
      const doctor = name.replace(/[^\p{L}\p{N} _]/gu, '').replace(/^ +| +$/g, '').replace(/ /g, '_');
      const month = MONTHS[when.getMonth()];
      const day = String(when.getDate()).padStart(2, '0') + ' ' + month.slice(0, 3) + ' ' + when.getFullYear();
      return [String(when.getFullYear()), month, day + '_' + doctor + '_fee_details.pdf'].join('/');
    }

    // The doctor's bookings of `date`, with their payment modes.
    async function dayRows(date, name) {
      const rows = await desk.call('get_day_bookings', date);
      return (Array.isArray(rows) ? rows : []).filter((r) => r && r.drname === name);
    }

    desk.openButton(open, () => written, state);

    function useBooking(pinfo) {
      if (pinfo && typeof pinfo.drname === 'string' && pinfo.drname !== '') doctor.value = pinfo.drname;
    }

    day.textContent = desk.formatDate(today());
    useBooking(desk.booking);
    desk.onBooking(useBooking);

    button.addEventListener('click', async () => {
      const name = doctor.value;
      if (name.trim() === '') {
        show("Enter the doctor's name for the report.", 'invalid', { kind: 'error' });
        doctor.focus();
        return;
      }
      const date = today();
      day.textContent = desk.formatDate(date);
      button.disabled = true;
      show('Writing the report…', 'pending');
      try {
        const rows = await dayRows(date, name);
        if (rows.length === 0) {
          show(`No report written: ${name} has no bookings today. Choose a doctor of today's bookings.`, 'empty',
            { kind: 'error' });
          return;
        }
        const data = rows.map(patientInfo);
        const when = new Date();
        const answer = await desk.call('generate_pdf', data, name);
        const count = data.length === 1 ? '1 booking' : `${data.length} bookings`;
        written = reportPath(name, when);
        open.disabled = false;
        show(`${answer}: ${count} of ${name} on ${desk.formatDate(date)}, in the Documents folder of the desk's user:`, 'resolved',
          { kind: 'ok', details: 'Documents/Velmora/' + written });
      } catch (err) {
        const why = desk.explain(err, 'The report was not written: a booking of the day has a fee or detail ' +
          'the report cannot use, or the file could not be saved.');
        show(why.text, 'rejected', { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    });
  },
});
