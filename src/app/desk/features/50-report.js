// Daily fee report: today's bookings of one doctor, as the program's fee
// history gives them, written by the program as the day's PDF report. The
// program does not say where the file went; the desk names it by the rule
// the program follows: Documents/Velmora/<year>/<month>/<date>_<doctor>_fee_details.pdf
// under the home folder of the desk's user.
desk.register({
  id: 'report',
  title: 'Daily fee report',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <label for="report-doctor">Doctor</label>
          <input id="report-doctor" type="text" autocomplete="off" placeholder="Doctor's name">
        </div>
        <div>
          <div class="desk-muted">Day</div>
          <div id="report-day" class="desk-value"></div>
        </div>
      </div>
      <button type="button" id="report-generate">Daily fee report</button>
      <div id="report-state" data-state="idle"></div>`;

    const doctor = section.querySelector('#report-doctor');
    const day = section.querySelector('#report-day');
    const button = section.querySelector('#report-generate');
    const state = section.querySelector('#report-state');

    // Today's local date in the form of a booking's date.
    function today() {
      const d = new Date();
      const two = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
    }

    // A fee history row as the report's patient info object.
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
      return ['Documents', 'Velmora', String(when.getFullYear()), month, day + '_' + doctor + '_fee_details.pdf'].join('/');
    }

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
        const rows = await desk.call('get_history', date, date, name);
        const data = Array.isArray(rows) ? rows.map(patientInfo) : [];
        const when = new Date();
        const answer = await desk.call('generate_pdf', data, name);
        const count = data.length === 1 ? '1 booking' : `${data.length} bookings`;
        show(`${answer}: ${count} of ${name} on ${desk.formatDate(date)}, in the Documents folder of the desk's user:`, 'resolved',
          { kind: 'ok', details: reportPath(name, when) });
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
