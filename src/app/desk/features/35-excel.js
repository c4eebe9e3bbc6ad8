// Fee history workbook: saves fee history rows as an XLSX file in the desk's
// documents folder and shows where it went. The rows are the ones the fee
// history view shows (desk.history, with its doctor from desk.historyQuery,
// renewed on each "deskhistory" event); before any such search this feature
// fetches them itself for the dates and doctor given here. The program always
// answers with a status object: the saved file's path, or the reason it
// could not be written. The saved workbook opens with the system's viewer.
desk.register({
  id: 'excel',
  title: 'Fee history workbook',
  render(section, desk) {
    section.innerHTML = `
      <p id="excel-source" class="desk-muted"></p>
      <div class="desk-row">
        <div class="desk-wide">
          <label for="excel-from">From</label>
          <input id="excel-from" type="text">
        </div>
        <div class="desk-wide">
          <label for="excel-to">To</label>
          <input id="excel-to" type="text">
        </div>
        <div>
          <label for="excel-doctor">Doctor</label>
          <input id="excel-doctor" type="text" value="all" autocomplete="off">
        </div>
      </div>
      <div class="desk-actions">
        <button type="button" id="excel-download">Download Excel</button>
        <button type="button" id="excel-open" class="secondary" disabled>Open the workbook</button>
      </div>
      <div id="excel-result" data-state="idle"></div>`;

    const source = section.querySelector('#excel-source');
    const doctorInput = section.querySelector('#excel-doctor');
    const fromInput = section.querySelector('#excel-from');
    const toInput = section.querySelector('#excel-to');
    const from = desk.dateField(fromInput, desk.today());
    const to = desk.dateField(toInput, desk.today());
    const button = section.querySelector('#excel-download');
    const result = section.querySelector('#excel-result');
    const open = section.querySelector('#excel-open');
    let saved = '';
    desk.openButton(open, () => saved, result);

    function shownRows() {
      return Array.isArray(desk.history) ? desk.history : null;
    }

    // Says which rows a press would save; the dates only matter without them.
    function describe() {
      const rows = shownRows();
      const useDates = rows === null;
      fromInput.disabled = !useDates;
      toInput.disabled = !useDates;
      source.textContent = useDates
        ? 'No fee history shown yet: the rows are fetched for the dates and doctor below.'
        : 'Saves the fee history shown above: ' + rows.length + (rows.length === 1 ? ' row.' : ' rows.');
    }

    function setResult(text, state, options) {
      desk.say(result, state, text, options);
    }

    button.addEventListener('click', async () => {
      describe();
      const doctor = doctorInput.value.trim() || 'all';
      const range = shownRows() === null ? [from.read(), to.read()] : [];
      if (range.includes(null)) {
        setResult('The workbook needs both dates.', 'invalid', { kind: 'error' });
        return;
      }
      button.disabled = true;
      setResult('Saving the workbook…', 'pending');
      try {
        let rows = shownRows();
        if (rows === null) rows = await desk.call('get_history', range[0], range[1], doctor);
        const answer = await desk.call('download_excel', rows, doctor);
        if (answer && answer.status === 'success') {
          saved = answer.file;
          open.disabled = false;
          setResult('Saved in the Documents folder of the desk\'s user:', 'resolved', { kind: 'ok', details: answer.file });
        } else {
          const reason = answer && answer.message ? answer.message : 'the program gave no reason';
          setResult('The workbook was not saved: the file could not be written.', 'rejected',
            { kind: 'error', details: reason });
        }
      } catch (err) {
        const why = desk.explain(err, 'The workbook was not saved: the fee history could not be read.');
        setResult(why.text, 'rejected', { kind: 'error', details: why.details });
      } finally {
        button.disabled = false;
      }
    });

    // The doctor of the rows shown names the file, unless the operator changes it.
    function follow(query) {
      if (query && typeof query.doctor === 'string' && query.doctor.trim() !== '') doctorInput.value = query.doctor;
      describe();
    }

    window.addEventListener('deskhistory', (event) => follow(event.detail && event.detail.query));
    section.addEventListener('focusin', describe);
    follow(desk.historyQuery);
  },
});
