'use strict';
// The money at the desk, through the real window: doctors kept in the
// register's list, visits booked with their payment modes, a correction of
// doctor and fee kept in the booking's history, the day's report refused for
// a doctor with no bookings, and the day close on screen, in its PDF and in
// its workbook, each read back and held against totals the test works out
// from its own bookings.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { test, assert, waitFor, SOURCE_DIR } = require('./lib/harness');
const { settled, errorBar, choose } = require('./lib/desk_form');
const { startServer, useSharedRegister } = require('./lib/pg_server');

const LOGIN = 'qrc:/velmora/login';
const DESK = 'velmora://desk/desk';

// The offline desk, its features loaded. `env` goes to the program: the
// viewer that opens documents records what it was asked to open.
async function offlineDesk(t, env = {}) {
  const app = await t.program({ env });
  const login = await app.page((p) => p.url === LOGIN);
  await login.waitForBridge();
  await login.click('#workOffline');
  const desk = await app.page((p) => p.url === DESK);
  await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  await desk.waitFor(`!!document.getElementById('doctors-list')?.dataset.rows`);
  return { app, desk };
}

// Clicks `button` and answers the state the card's notice `state` settles
// in; the notice is made idle first, so that an earlier outcome is not taken
// for this one.
async function press(desk, button, state) {
  await desk.eval(`document.querySelector(${JSON.stringify(state)}).dataset.state = 'idle'`);
  await desk.click(button);
  return settled(desk, state);
}

const noticeText = (desk, selector) =>
  desk.eval(`document.querySelector(${JSON.stringify(selector + ' .desk-notice-text')})?.textContent ?? ''`);
const noticeDetails = (desk, selector) =>
  desk.eval(`document.querySelector(${JSON.stringify(selector + ' .desk-notice-details')})?.textContent ?? ''`);

// A system viewer of the test's own: a desktop entry, the default for the
// printouts' types in the program's home, that notes each file it is given.
function recordingViewer(t) {
  const data = t.dir('viewer-data');
  const opened = path.join(t.root, 'opened.txt');
  const script = path.join(data, 'viewer.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(data, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(data, 'applications', 'recording-viewer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording viewer\nExec=${script} %f\n` +
    'MimeType=application/pdf;application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;application/zip;\n');
  const config = t.dir('viewer-config');
  const types = ['application/pdf', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'application/zip'];
  fs.writeFileSync(path.join(config, 'mimeapps.list'),
    '[Default Applications]\n' + types.map((m) => `${m}=recording-viewer.desktop\n`).join(''));
  return {
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, XDG_CURRENT_DESKTOP: undefined, DESKTOP_SESSION: undefined },
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// Books one visit through the form, as the operator does: a new patient's
// number, the details, the doctor chosen or typed, the fee (when the
// doctor's own is not the one charged) and how it was paid.
async function bookVisit(desk, v) {
  // The form takes the new number and clears the last visit at once: an
  // empty PHID field tells when that happened.
  await desk.type('#booking-phid', '');
  await desk.click('#patient-new');
  await desk.waitFor(`document.getElementById('booking-phid').value !== ''`);
  // A listed doctor is offered once the form has read the list.
  if (v.filled !== undefined) {
    await desk.waitFor(`[...document.getElementById('booking-doctors').options].some((o) => o.value === ${JSON.stringify(v.doctor)})`);
  }
  for (const [id, value] of [['name', v.name], ['father', 'Father of ' + v.name], ['age', '40'], ['mobile', v.mobile],
    ['address', 'Main Road'], ['doctor', v.doctor]]) {
    await desk.type(`#booking-${id}`, value);
  }
  if (v.filled !== undefined) {
    assert.strictEqual(await desk.eval(`document.getElementById('booking-fee').value`), v.filled, `${v.doctor}'s fee`);
  }
  if (v.typedFee !== undefined) await desk.type('#booking-fee', v.typedFee);
  await choose(desk, '#booking-type', v.btype);
  if (v.otherMode) {
    await choose(desk, '#booking-pay', '\u2026other');
    await desk.type('#booking-pay-other', v.mode);
  } else {
    await choose(desk, '#booking-pay', v.mode);
  }
  const state = await press(desk, '#booking-save', '#booking-state');
  return { state, phid: Number(await desk.eval(`document.getElementById('booking-phid').value`)) };
}

// (doctor or "All doctors") -> item ("Type: New", "Paid: Cash", "Total")
// -> [bookings, fees], from the test's own bookings.
function expectedTotals(bookings) {
  const t = {};
  for (const b of bookings) {
    for (const who of [b.doctor, 'All doctors']) {
      for (const item of ['Type: ' + b.btype, 'Paid: ' + (b.mode || 'not recorded'), 'Total']) {
        t[who] = t[who] || {};
        const [n, fees] = t[who][item] || [0, 0];
        t[who][item] = [n + 1, fees + b.fee];
      }
    }
  }
  return t;
}

// The same, as the desk shows the close.
function screenTotals(desk) {
  return desk.eval(`(() => {
    const t = {};
    for (const table of document.querySelectorAll('#dayclose-result table.dayclose-summary')) {
      const who = table.dataset.doctor;
      t[who] = {};
      for (const tr of table.tBodies[0].rows) t[who][tr.cells[0].textContent] = [Number(tr.cells[1].textContent), Number(tr.cells[2].textContent)];
    }
    return t;
  })()`);
}

// The same, from the day close's PDF: each summary is a table headed by the
// doctor's name (or "All doctors"), "Bookings" and "Fees".
function pdfTotals(file) {
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  const t = {};
  let who = null;
  for (const line of text.split('\n')) {
    const head = /^\s*(.+?)\s{2,}Bookings\s+Fees\s*$/.exec(line);
    if (head) {
      who = head[1];
      t[who] = {};
      continue;
    }
    const row = /^\s*((?:Type|Paid): .+?|Total)\s{2,}(\d+)\s+(\d+)\s*$/.exec(line);
    if (row && who) t[who][row[1]] = [Number(row[2]), Number(row[3])];
  }
  return { t, text };
}

// The same, from the day close's workbook as a spreadsheet shows it: rows of
// doctor, item, bookings and fees.
function workbookTotals(file) {
  const read = JSON.parse(execFileSync('/usr/bin/python3',
    [path.join(SOURCE_DIR, 'tests', 'unit', 'workbook', 'read_workbook.py'), file], { encoding: 'utf8' }));
  assert.deepStrictEqual(read[0].sheets, ['Day Close']);
  const rows = {};
  for (const [r, c, v] of read[0].cells) (rows[r] = rows[r] || {})[c] = v;
  const t = {};
  for (const row of Object.values(rows)) {
    if (typeof row[1] === 'string' && row[1] !== '' && typeof row[3] === 'number' && typeof row[4] === 'number') {
      (t[row[1]] = t[row[1]] || {})[row[2]] = [row[3], row[4]];
    }
  }
  return t;
}

// The morning, booked in turn at each of `desks` ([{ app, desk }], on one
// register); the first desk corrects, reports and closes the day, which
// counts every desk's bookings. `viewer` is the desks' recording viewer.
async function morningAtTheDesks(desks, viewer) {
  const { app, desk } = desks[0];
  const last = desks[desks.length - 1].desk;
  const documents = path.join(app.env.HOME, 'Documents', 'Velmora');

  // The doctors' list: two doctors entered on the desk, and a typed variant
  // of one of them refused in a sentence.
  for (const [name, degree, fee] of [['Dr. Rao', 'MBBS', '500'], ['Dr. Mehta', 'MD', '300']]) {
    await desk.click('#doctors-new');
    await desk.type('#doctors-name', name);
    await desk.type('#doctors-degree', degree);
    await desk.type('#doctors-fee', fee);
    assert.strictEqual(await press(desk, '#doctors-save', '#doctors-state'), 'saved', await errorBar(desk));
  }
  await desk.type('#doctors-name', 'Dr Rao');
  assert.strictEqual(await press(desk, '#doctors-save', '#doctors-state'), 'rejected');
  assert.match(await noticeText(desk, '#doctors-state'), /^Same as Dr\. Rao: the name typed is Dr\. Rao's written another way, and both would write one report\./);
  // An edit keeps the name and changes the rest.
  await desk.click('#doctors-list tbody tr:nth-child(2) .doctors-edit');  // Dr. Rao, after Dr. Mehta by name
  assert.strictEqual(await desk.eval(`document.getElementById('doctors-name').value`), 'Dr. Rao');
  await desk.type('#doctors-degree', 'MBBS, MD');
  assert.strictEqual(await press(desk, '#doctors-save', '#doctors-state'), 'saved', await errorBar(desk));
  assert.deepStrictEqual(await desk.eval(`window.velmora.api.get_doctors()`), [
    { name: 'Dr. Mehta', degree: 'MD', usual_fee: 300, active: true },
    { name: 'Dr. Rao', degree: 'MBBS, MD', usual_fee: 500, active: true },
  ]);
  // The booking form offers them, on every desk of the register.
  await desk.waitFor(`document.getElementById('booking-doctors').options.length === 2`);
  for (const other of desks.slice(1)) {
    assert.deepStrictEqual(await other.desk.eval(`window.velmora.api.get_doctors()`), await desk.eval(`window.velmora.api.get_doctors()`));
  }

  // The morning. Each visit as the test keeps it, for the totals.
  const morning = [
    { name: 'Asha Rao', mobile: '9000000001', doctor: 'Dr. Rao', filled: '500', fee: 500, btype: 'New', mode: 'Cash' },
    { name: 'Meena Shah', mobile: '9000000002', doctor: 'Dr. Mehta', filled: '300', fee: 300, btype: 'New', mode: 'Online' },
    { name: 'Ravi Kumar', mobile: '9000000003', doctor: 'Dr. Rao', filled: '500', typedFee: '400', fee: 400, btype: 'Follow-up', mode: 'Card' },
    { name: 'Gita Devi', mobile: '9000000004', doctor: 'Dr. Iyer', typedFee: '250', fee: 250, btype: 'New', mode: 'Cheque', otherMode: true },
    { name: 'Sunil Das', mobile: '9000000005', doctor: 'Dr. Mehta', filled: '300', fee: 300, btype: 'Emergency', mode: 'Online' },
  ];
  for (const [i, v] of morning.entries()) {
    const at = desks[i % desks.length].desk;
    const booked = await bookVisit(at, v);
    assert.strictEqual(booked.state, 'saved', await errorBar(at));
    v.phid = booked.phid;
  }
  // A doctor typed anew joined the list with the fee charged.
  assert.deepStrictEqual((await desk.eval(`window.velmora.api.get_doctors()`)).find((d) => d.name === 'Dr. Iyer'),
    { name: 'Dr. Iyer', degree: '', usual_fee: 250, active: true });

  // A listed doctor's name written another way is refused before anything
  // is booked; the next visit starts with nothing of this one.
  const refused = await bookVisit(last, { name: 'Kiran Pal', mobile: '9000000006', doctor: 'Dr Rao', typedFee: '500', btype: 'New', mode: 'Cash' });
  assert.strictEqual(refused.state, 'rejected');
  assert.match(await noticeText(last, '#booking-state'), /^Same as Dr\. Rao: the name typed is Dr\. Rao's written another way, and both would write one report\./);
  assert.strictEqual((await desk.eval(`window.velmora.api.get_day_bookings(desk.today())`)).length, morning.length);
  await last.type('#booking-phid', '');
  await last.click('#patient-new');
  await last.waitFor(`document.getElementById('booking-phid').value !== ''`);
  assert.deepStrictEqual(await last.eval(`['doctor', 'fee', 'pay', 'pay-other'].map((k) => document.getElementById('booking-' + k).value)`),
    ['', '', '', '']);

  // A booking saved as the service's page saves it: no mode, no time.
  const untimed = { name: 'Old Page', doctor: 'Dr. Mehta', fee: 300, btype: 'New', mode: null };
  untimed.phid = await last.eval(`(async () => {
    const phid = await window.velmora.api.generate_phid();
    await window.velmora.api.save_booking(phid, 'Old Page', 'F', 50, 'Male', '9000000007', 'Hill Road', 300, 'New', 'Dr. Mehta');
    desk.stored();
    return phid;
  })()`);
  morning.push(untimed);

  // Today's list shows each visit's mode (every desk's, shown again when
  // asked); Ravi's visit is corrected to Dr. Mehta at 350 and the correction
  // shows under it.
  await desk.click('#today-refresh');
  await desk.waitFor(`document.getElementById('today-list')?.dataset.rows === '${morning.length}'`);
  const ravi = morning[2];
  const raviRow = `[...document.querySelectorAll('#today-list tbody tr:not(.today-history)')].find((tr) => tr.cells[2].textContent === '${ravi.phid}')`;
  assert.deepStrictEqual(await desk.eval(`[...${raviRow}.cells].slice(3, 8).map((c) => c.textContent)`),
    ['Ravi Kumar', 'Dr. Rao', 'Follow-up', '400', 'Card']);
  await desk.eval(`${raviRow}.querySelector('.today-fix').click()`);
  assert.strictEqual(await desk.eval(`document.getElementById('today-pay').value`), 'Card');
  await desk.type('#today-doctor', 'Dr. Mehta');
  await desk.type('#today-fee', '350');
  assert.strictEqual(await press(desk, '#today-correct-save', '#today-state'), 'corrected', await errorBar(desk));
  Object.assign(ravi, { doctor: 'Dr. Mehta', fee: 350 });
  const history = await desk.waitFor(`${raviRow}?.nextElementSibling?.classList.contains('today-history') && ${raviRow}.nextElementSibling.textContent`);
  assert.deepStrictEqual(history.replace(/^Corrected: /, '').split('; ').map((c) => c.replace(/^\d\d:\d\d /, '')).sort(),
    ['Doctor Dr. Rao → Dr. Mehta', 'Fee 400 → 350']);
  // The booking saved without a mode shows it as not recorded.
  const oldPageRow = `[...document.querySelectorAll('#today-list tbody tr')].find((tr) => tr.cells[2]?.textContent === '${untimed.phid}')`;
  assert.deepStrictEqual(await desk.eval(`[${oldPageRow}.cells[1].textContent, ${oldPageRow}.cells[7].textContent]`), ['', 'not recorded']);

  // The day's report: refused for a name with no bookings today (a
  // doctor's name written another way), so nothing is written; written for
  // Dr. Mehta with each row's payment mode, "Online" counted as online.
  await desk.type('#report-doctor', 'Dr Mehta');
  assert.strictEqual(await press(desk, '#report-generate', '#report-state'), 'empty');
  assert.strictEqual(await noticeText(desk, '#report-state'),
    "No report written: Dr Mehta has no bookings today. Choose a doctor of today's bookings.");
  const reportsBefore = fs.existsSync(documents) ? execFileSync('find', [documents, '-name', '*_fee_details.pdf'], { encoding: 'utf8' }) : '';
  assert.strictEqual(reportsBefore, '');
  await desk.type('#report-doctor', 'Dr. Mehta');
  assert.strictEqual(await press(desk, '#report-generate', '#report-state'), 'resolved', await errorBar(desk));
  const reportFile = path.join(app.env.HOME, await noticeDetails(desk, '#report-state'));
  const report = execFileSync('pdftotext', ['-layout', reportFile, '-'], { encoding: 'utf8' });
  const mehta = morning.filter((b) => b.doctor === 'Dr. Mehta');
  const sum = (list) => list.reduce((s, b) => s + b.fee, 0);
  assert.match(report, new RegExp(`Online Fee\\s+${sum(mehta.filter((b) => b.mode === 'Online'))}\\s+Total\\s+${sum(mehta)}`), report);
  assert.match(report, /350Card/);
  assert.strictEqual(await press(desk, '#report-open', '#report-state'), 'opened', await errorBar(desk));
  await waitFor('the viewer to open the report', () => viewer.opened().includes(fs.realpathSync(reportFile)));

  // The day close, on screen: per doctor and for all doctors.
  const expected = expectedTotals(morning);
  assert.strictEqual(await press(desk, '#dayclose-show', '#dayclose-state'), 'shown', await errorBar(desk));
  assert.deepStrictEqual(await screenTotals(desk), expected);
  assert.strictEqual(await desk.eval(`document.getElementById('dayclose-untimed').textContent`),
    'Time not recorded: 1 booking, fees 300.');

  // Its PDF, read back.
  assert.strictEqual(await press(desk, '#dayclose-pdf', '#dayclose-state'), 'written', await errorBar(desk));
  const pdfFile = await noticeDetails(desk, '#dayclose-state');
  assert.match(path.basename(pdfFile), /^\d\d [A-Z][a-z]{2} \d{4}_all_day_close\.pdf$/);
  const pdf = pdfTotals(pdfFile);
  assert.deepStrictEqual(pdf.t, expected, pdf.text);
  assert.strictEqual(await press(desk, '#dayclose-open-pdf', '#dayclose-state'), 'opened', await errorBar(desk));
  await waitFor('the viewer to open the PDF', () => viewer.opened().includes(fs.realpathSync(pdfFile)));

  // Its workbook, read back.
  assert.strictEqual(await press(desk, '#dayclose-xlsx', '#dayclose-state'), 'written', await errorBar(desk));
  const workbook = await noticeDetails(desk, '#dayclose-state');
  assert.match(path.basename(workbook), /^Day_Close_all_\d{8}\.xlsx$/);
  assert.deepStrictEqual(workbookTotals(workbook), expected);
  if (process.env.VELMORA_E2E_SHOTS) {
    await desk.eval(`document.getElementById('feature-dayclose').scrollIntoView()`);
    await desk.screenshot(path.join(process.env.VELMORA_E2E_SHOTS, 'day-close.png'));
    await desk.eval(`document.getElementById('feature-today').scrollIntoView()`);
    await desk.screenshot(path.join(process.env.VELMORA_E2E_SHOTS, 'today-corrected.png'));
  }
  assert.strictEqual(await press(desk, '#dayclose-open-xlsx', '#dayclose-state'), 'opened', await errorBar(desk));
  await waitFor('the viewer to open the workbook', () => viewer.opened().includes(fs.realpathSync(workbook)));

  // A shift from the first visit's minute on: the visits booked in it, the
  // one saved without a time in none.
  const first = await desk.eval(`window.velmora.api.get_day_bookings(desk.today()).then((rows) => rows[0].time.slice(0, 5))`);
  await desk.eval(`(() => { const e = document.getElementById('dayclose-from'); e.value = ${JSON.stringify(first)}; })()`);
  await desk.eval(`document.getElementById('dayclose-to').value = '23:59'`);
  assert.strictEqual(await press(desk, '#dayclose-show', '#dayclose-state'), 'shown', await errorBar(desk));
  assert.deepStrictEqual(await screenTotals(desk), expectedTotals(morning.filter((b) => b.mode !== null)));
  assert.strictEqual(await desk.eval(`document.getElementById('dayclose-untimed').textContent`),
    'Time not recorded: 1 booking, fees 300 (in no shift).');
}

test('a morning at the desk: doctors, payment modes, a correction, the report and the day close read back', async (t) => {
  const viewer = recordingViewer(t);
  await morningAtTheDesks([await offlineDesk(t, viewer.env)], viewer);
});

test('the same morning at two desks of a shared register: the close counts both desks\' bookings', async (t) => {
  const viewer = recordingViewer(t);
  const server = await startServer(t);
  const desks = [];
  for (const name of ['home-front', 'home-back']) {
    const home = t.dir(name);
    const appdata = path.join(home, 'AppData');
    useSharedRegister(appdata, server);
    desks.push(await offlineDesk(t, { ...viewer.env, HOME: home, APPDATA: appdata }));
  }
  await morningAtTheDesks(desks, viewer);
  // Neither desk made a register file of its own.
  for (const { app } of desks) assert.ok(!fs.existsSync(path.join(app.env.APPDATA, 'Velmora', 'Hospital_data_DB.db')));
});

test('the day close tells what it needs in sentences, and a day with no bookings closes at nought', async (t) => {
  const { desk } = await offlineDesk(t);
  for (const [from, to, sentence] of [
    ['09:00', '', 'A shift needs both hours, from and to; or leave both empty for the whole day.'],
    ['12:00', '09:00', 'The shift must end after it starts.'],
  ]) {
    await desk.eval(`document.getElementById('dayclose-from').value = ${JSON.stringify(from)};
      document.getElementById('dayclose-to').value = ${JSON.stringify(to)}`);
    assert.strictEqual(await press(desk, '#dayclose-show', '#dayclose-state'), 'invalid');
    assert.strictEqual(await noticeText(desk, '#dayclose-state'), sentence);
  }
  await desk.eval(`document.getElementById('dayclose-from').value = ''; document.getElementById('dayclose-to').value = ''`);
  assert.strictEqual(await press(desk, '#dayclose-show', '#dayclose-state'), 'shown', await errorBar(desk));
  assert.strictEqual(await noticeText(desk, '#dayclose-state'), '0 bookings, fees 0.');
  assert.deepStrictEqual(await screenTotals(desk), { 'All doctors': { Total: [0, 0] } });
});
