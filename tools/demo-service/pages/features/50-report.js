// Daily fee report: today's bookings of one doctor, as the program's fee
// history gives them, written by the program as the day's PDF report.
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
      <p id="report-state" class="desk-muted" data-state="idle"></p>`;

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

    function show(text, stateName) {
      state.textContent = text;
      state.dataset.state = stateName;
    }

    function useBooking(pinfo) {
      if (pinfo && typeof pinfo.drname === 'string' && pinfo.drname !== '') doctor.value = pinfo.drname;
    }

    day.textContent = today();
    useBooking(desk.booking);
    desk.onBooking(useBooking);

    button.addEventListener('click', async () => {
      const name = doctor.value;
      if (name.trim() === '') {
        desk.showError("Enter the doctor's name for the report.");
        show('', 'idle');
        return;
      }
      const date = today();
      day.textContent = date;
      button.disabled = true;
      show('Writing the report…', 'pending');
      try {
        const rows = await desk.call('get_history', date, date, name);
        const data = Array.isArray(rows) ? rows.map(patientInfo) : [];
        const answer = await desk.call('generate_pdf', data, name);
        const count = data.length === 1 ? '1 booking' : `${data.length} bookings`;
        show(`${answer} (${name}, ${date}, ${count})`, 'resolved');
        desk.showMessage(answer);
      } catch (err) {
        // desk.call has shown the error in the error bar already.
        show(`Report failed: ${err && err.message ? err.message : err}`, 'rejected');
      } finally {
        button.disabled = false;
      }
    });
  },
});
