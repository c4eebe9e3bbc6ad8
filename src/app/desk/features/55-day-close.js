// Day close: a day's bookings (or a shift's, from one hour to another) per
// doctor and for all doctors, counted by the program (day_close): bookings
// and fees by booking type and by payment mode, the bookings whose time was
// not recorded, and the fees it could not read. Shown here as the PDF and
// the workbook give it, and written as either (save_day_close), which then
// opens with the system's viewer.
desk.register({
  id: 'dayclose',
  title: 'Day close',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div class="desk-wide"><label for="dayclose-date">Day</label><input id="dayclose-date" type="text"></div>
        <div><label for="dayclose-doctor">Doctor</label>
          <input id="dayclose-doctor" autocomplete="off" value="all" list="booking-doctors"></div>
      </div>
      <div class="desk-row">
        <div><label for="dayclose-from">From (shift, optional)</label><input id="dayclose-from" type="time"></div>
        <div><label for="dayclose-to">To</label><input id="dayclose-to" type="time"></div>
      </div>
      <div class="desk-actions">
        <button type="button" id="dayclose-show">Show the day close</button>
        <button type="button" id="dayclose-pdf" class="secondary">Write PDF</button>
        <button type="button" id="dayclose-xlsx" class="secondary">Write workbook</button>
      </div>
      <div class="desk-actions">
        <button type="button" id="dayclose-open-pdf" class="secondary" disabled>Open the PDF</button>
        <button type="button" id="dayclose-open-xlsx" class="secondary" disabled>Open the workbook</button>
      </div>
      <div id="dayclose-state" data-state="idle"></div>
      <div id="dayclose-result" class="desk-scroll"></div>`;

    const $ = (sel) => section.querySelector(sel);
    const day = desk.dateField($('#dayclose-date'), desk.today());
    const doctor = $('#dayclose-doctor');
    const from = $('#dayclose-from');
    const to = $('#dayclose-to');
    const state = $('#dayclose-state');
    const result = $('#dayclose-result');
    const text = (v) => (v === undefined || v === null ? '' : String(v));
    const files = { pdf: '', xlsx: '' };

    // The query of the fields, or a sentence saying what is wrong.
    function query() {
      const date = day.read();
      if (date === null) return 'Choose the day to close.';
      if ((from.value === '') !== (to.value === '')) return 'A shift needs both hours, from and to; or leave both empty for the whole day.';
      if (from.value !== '' && from.value >= to.value) return 'The shift must end after it starts.';
      const q = { date, doctor: doctor.value.trim() || 'all' };
      if (from.value !== '') Object.assign(q, { from: from.value, to: to.value });
      return q;
    }

    function summaryTable(s, who) {
      const table = document.createElement('table');
      table.className = 'dayclose-summary';
      table.dataset.doctor = who;
      table.createCaption().textContent = who;
      const head = table.createTHead().insertRow();
      for (const h of ['', 'Bookings', 'Fees']) head.appendChild(document.createElement('th')).textContent = h;
      const body = table.createTBody();
      const line = (item, n, fees) => {
        const tr = body.insertRow();
        for (const v of [item, n, fees]) tr.insertCell().textContent = text(v);
      };
      for (const t of s.by_type || []) line('Type: ' + t.btype, t.bookings, t.fees);
      for (const t of s.by_mode || []) line('Paid: ' + t.pay_mode, t.bookings, t.fees);
      line('Total', s.bookings, s.fees);
      body.rows[body.rows.length - 1].className = 'dayclose-total';
      return table;
    }

    function show(close) {
      result.replaceChildren();
      const span = close.from ? ', ' + close.from.slice(0, 5) + ' to ' + close.to.slice(0, 5) : '';
      const title = document.createElement('p');
      title.className = 'desk-value';
      title.textContent = 'Day close of ' + desk.formatDate(close.date) + span +
        (close.doctor === 'all' ? ', all doctors' : ', ' + close.doctor);
      result.appendChild(title);
      for (const d of close.doctors || []) result.appendChild(summaryTable(d, d.drname));
      if (close.doctor === 'all') result.appendChild(summaryTable(close.all, 'All doctors'));
      const untimed = close.time_not_recorded || { bookings: 0, fees: 0 };
      const notes = document.createElement('p');
      notes.id = 'dayclose-untimed';
      notes.textContent = 'Time not recorded: ' + untimed.bookings + (untimed.bookings === 1 ? ' booking' : ' bookings') +
        ', fees ' + untimed.fees + (close.from ? ' (in no shift)' : '') + '.';
      result.appendChild(notes);
      const odd = close.not_counted || [];
      if (odd.length) {
        const p = document.createElement('p');
        p.id = 'dayclose-not-counted';
        p.textContent = 'Not counted (a fee that is not a whole number): ' +
          odd.map((n) => 'PHID ' + text(n.phid) + ', ' + text(n.drname) + ', "' + text(n.fee) + '"').join('; ') + '.';
        result.appendChild(p);
      }
    }

    async function work(what, fn) {
      const q = query();
      if (typeof q === 'string') {
        desk.say(state, 'invalid', q, { kind: 'error' });
        return;
      }
      const buttons = section.querySelectorAll('.desk-actions button');
      const was = [...buttons].map((b) => b.disabled);
      buttons.forEach((b) => { b.disabled = true; });
      desk.say(state, 'pending', what + '\u2026');
      try {
        await fn(q);
      } catch (err) {
        const why = desk.explain(err, 'The day close could not be made.');
        desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
      } finally {
        buttons.forEach((b, i) => { b.disabled = was[i]; });
        $('#dayclose-open-pdf').disabled = !files.pdf;
        $('#dayclose-open-xlsx').disabled = !files.xlsx;
      }
    }

    $('#dayclose-show').addEventListener('click', () => work('Counting the day', async (q) => {
      const close = await desk.call('day_close', q);
      show(close);
      const n = close.all ? close.all.bookings : 0;
      desk.say(state, 'shown', n + (n === 1 ? ' booking' : ' bookings') + ', fees ' + (close.all ? close.all.fees : 0) + '.');
    }));

    for (const [form, label] of [['pdf', 'PDF'], ['xlsx', 'workbook']]) {
      $('#dayclose-' + form).addEventListener('click', () => work('Writing the ' + label, async (q) => {
        show(await desk.call('day_close', q));
        const answer = await desk.call('save_day_close', q, form);
        if (!answer || answer.status !== 'success') {
          throw new Error(answer && answer.message ? answer.message : 'the program gave no reason');
        }
        files[form] = answer.file;
        desk.say(state, 'written', 'The day close\'s ' + label + ' is saved in the Documents folder of the desk\'s user:',
          { kind: 'ok', details: answer.file });
      }));
      desk.openButton($('#dayclose-open-' + form), () => files[form], state);
    }
  },
});
