// Fee history: the bookings of a date range for one doctor or for "all", as
// a table with the total fee. The rows shown are kept in desk.history (with
// the query in desk.historyQuery) for features that work on them, and the
// window event "deskhistory" tells them when they change.
desk.register({
  id: 'history',
  title: 'Fee history',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div class="desk-wide">
          <label for="history-start">From</label>
          <input id="history-start" type="text">
        </div>
        <div class="desk-wide">
          <label for="history-end">To</label>
          <input id="history-end" type="text">
        </div>
        <div>
          <label for="history-doctor">Doctor</label>
          <input id="history-doctor" type="text" autocomplete="off" value="all">
        </div>
      </div>
      <button type="button" id="history-show">Show fee history</button>
      <div id="history-state" data-state="idle"></div>
      <div id="history-box" class="desk-scroll" hidden>
        <table id="history-table">
          <thead><tr>
            <th>PHID</th><th>Date</th><th>Name</th><th>Father</th><th>Age</th><th>Gender</th>
            <th>Address</th><th>Mobile</th><th>Doctor</th><th>Type</th><th>Fee</th>
          </tr></thead>
          <tbody></tbody>
          <tfoot><tr><th colspan="10">Total</th><th id="history-total"></th></tr></tfoot>
        </table>
      </div>`;

    const $ = (sel) => section.querySelector(sel);
    const start = desk.dateField($('#history-start'), desk.today());
    const end = desk.dateField($('#history-end'), desk.today());
    const doctor = $('#history-doctor');
    const button = $('#history-show');
    const state = $('#history-state');
    const table = $('#history-table');
    const total = $('#history-total');
    const box = $('#history-box');
    const keys = ['phid', 'date', 'name', 'fathername', 'age', 'gender', 'address', 'mob', 'drname', 'btype', 'fee'];

    function text(v) {
      return v === undefined || v === null ? '' : String(v);
    }

    // A fee counts toward the total when it is a whole number or whole
    // number text; others are shown but left out, and the count says so.
    function wholeFee(fee) {
      if (typeof fee === 'number' && Number.isFinite(fee)) return Math.trunc(fee);
      if (typeof fee === 'string' && /^\s*[+-]?\d+\s*$/.test(fee)) return Number(fee.trim());
      return null;
    }

    function show(rows) {
      const body = table.querySelector('tbody');
      body.replaceChildren();
      let sum = 0;
      let unread = 0;
      for (const row of rows) {
        const tr = document.createElement('tr');
        for (const k of keys) {
          const td = document.createElement('td');
          td.textContent = k === 'date' ? desk.formatDate(row[k]) : text(row[k]);
          tr.appendChild(td);
        }
        body.appendChild(tr);
        const fee = wholeFee(row.fee);
        if (fee === null) unread += 1;
        else sum += fee;
      }
      total.textContent = String(sum);
      table.dataset.rows = String(rows.length);
      box.hidden = rows.length === 0;
      return unread;
    }

    button.addEventListener('click', async () => {
      const from = start.read();
      const to = end.read();
      if (from === null || to === null) {
        desk.say(state, 'invalid', 'The fee history needs both dates.', { kind: 'error' });
        return;
      }
      const query = { start: from, end: to, doctor: doctor.value };
      button.disabled = true;
      desk.say(state, 'pending', 'Loading…');
      try {
        const answer = await desk.call('get_history', query.start, query.end, query.doctor);
        const rows = Array.isArray(answer) ? answer : [];
        const unread = show(rows);
        desk.history = rows;
        desk.historyQuery = query;
        window.dispatchEvent(new CustomEvent('deskhistory', { detail: { rows, query } }));
        desk.say(state, rows.length ? 'shown' : 'empty', rows.length
          ? rows.length + ' booking' + (rows.length === 1 ? '' : 's') + ', total fee ' + total.textContent +
            (unread ? ' (' + unread + ' with a fee that is not a whole number, left out of the total)' : '') + '.'
          : 'No bookings in this range.');
      } catch (err) {
        const why = desk.explain(err, 'The fee history could not be read.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    });
  },
});
