'use strict';
// The desk page's patient, booking and fee-history features through the real
// program: what the operator books is in the program's database file.
const path = require('path');
const fs = require('fs');
const { execFileSync } = require('child_process');
const { test, assert } = require('./lib/harness');
const { settled, errorBar, choose } = require('./lib/desk_form');

// `options` go to t.program; `config`, when given, is the hospital
// configuration file the program starts with.
async function openDesk(t, { config, ...options } = {}) {
  const service = await t.service();
  if (config) {
    const storage = path.join(t.dir('home'), 'AppData', 'Velmora');
    fs.mkdirSync(storage, { recursive: true });
    fs.writeFileSync(path.join(storage, 'Hospital_config.json'), JSON.stringify(config, null, 4));
  }
  const app = await t.program(options);
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  await desk.waitFor(`!!document.getElementById('feature-booking') && !!document.getElementById('feature-patient')`);
  return { app, desk };
}

// The program's database file: "Velmora" under APPDATA.
function dbFile(app) {
  return path.join(app.env.APPDATA, 'Velmora', 'Hospital_data_DB.db');
}

// Rows of a query on the database file, read with the sqlite3 tool.
function query(app, sql) {
  const out = execFileSync('sqlite3', ['-json', '-readonly', dbFile(app), sql], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

function today() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// Today as the desk shows dates: "01 Jan 2027".
function shownToday() {
  const d = new Date();
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  return `${String(d.getDate()).padStart(2, '0')} ${months[d.getMonth()]} ${d.getFullYear()}`;
}

// A card's notice: its sentence and its details line.
async function notice(desk, selector) {
  return desk.eval(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    const part = (c) => e.querySelector('.' + c)?.textContent ?? '';
    return { text: part('desk-notice-text'), details: part('desk-notice-details') };
  })()`);
}

function hospitalConfig(app) {
  return JSON.parse(fs.readFileSync(path.join(app.env.APPDATA, 'Velmora', 'Hospital_config.json'), 'utf8')).hospital;
}

async function fillBooking(desk, p) {
  for (const [id, v] of [['name', p.name], ['father', p.father], ['age', p.age], ['mobile', p.mobile],
    ['address', p.address], ['doctor', p.doctor], ['fee', p.fee]]) {
    await desk.type(`#booking-${id}`, v);
  }
  await choose(desk, '#booking-gender', p.gender);
  await choose(desk, '#booking-type', p.type);
  await choose(desk, '#booking-pay', p.pay);
}

const ASHA = {
  name: "Asha O'Neil", father: 'Ravi Rao', age: '34', gender: 'Female', mobile: '9876543210',
  address: '12 Lake Road', doctor: 'Dr. Mehta', fee: '300', type: 'New', pay: 'Online',
};

test('a new patient booked on the desk page is in the database file', async (t) => {
  const { app, desk } = await openDesk(t);

  await desk.click('#patient-new');
  assert.strictEqual(await settled(desk, '#patient-new-phid'), 'resolved', await errorBar(desk));
  assert.strictEqual(await desk.eval(`document.getElementById('patient-new-phid').textContent`), 'Next PHID: 1');
  // The new number is taken over into the booking form.
  assert.strictEqual(await desk.eval(`document.getElementById('booking-phid').value`), '1');

  await fillBooking(desk, ASHA);
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));

  assert.deepStrictEqual(await desk.eval('desk.booking'), {
    phid: 1, bid: 1, p_name: "Asha O'Neil", fathername: 'Ravi Rao', p_age: 34, gender: 'Female',
    p_address: '12 Lake Road', p_mob_nu: '9876543210', drname: 'Dr. Mehta', p_type: 'New', conslt_fee: 300,
    pay_type: 'Online',
  });
  assert.deepStrictEqual(query(app, 'SELECT * FROM bookings'), [{
    uhid: 1, phid: 1, bdate: today(), p_name: "Asha O'Neil", fathername: 'Ravi Rao', p_age: 34,
    gender: 'Female', p_address: '12 Lake Road', p_mobile: '9876543210', drname: 'Dr. Mehta', p_type: 'New',
    conslt_fee: 300,
  }]);

  // Booking the same patient again today is refused, and the page says why
  // in words, with the register's own text as details.
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'rejected');
  const refused = await notice(desk, '#booking-state');
  assert.strictEqual(refused.text, 'This patient already has a booking today.');
  assert.match(refused.details, /UNIQUE constraint failed: bookings\.phid, bookings\.bdate/);
  assert.match(await errorBar(desk), /^Book a visit: This patient already has a booking today\. .*UNIQUE constraint/);
  assert.strictEqual(query(app, 'SELECT COUNT(*) AS n FROM bookings')[0].n, 1);

  // A half-filled booking, or a fee that is not a whole number, is refused
  // by the desk before it reaches the register.
  for (const [id, value, sentence] of [
    ['phid', '', 'Not booked: enter the PHID.'],
    ['fee', '300.50', 'Not booked: the fee must be a whole number of rupees, such as 300.'],
  ]) {
    const kept = await desk.eval(`document.getElementById('booking-${id}').value`);
    await desk.type(`#booking-${id}`, value);
    await desk.click('#booking-save');
    assert.strictEqual(await settled(desk, '#booking-state'), 'invalid');
    assert.deepStrictEqual(await notice(desk, '#booking-state'), { text: sentence, details: '' });
    await desk.type(`#booking-${id}`, kept);
  }
  assert.strictEqual(query(app, 'SELECT COUNT(*) AS n FROM bookings')[0].n, 1);
});

test('the next PHID follows every booking saved', async (t) => {
  const { desk } = await openDesk(t);
  await desk.waitFor(`document.getElementById('status-phid').textContent === 'Next PHID: 1'`);
  await desk.click('#patient-new');
  assert.strictEqual(await settled(desk, '#patient-new-phid'), 'resolved', await errorBar(desk));
  for (const [phid, next] of [['1', 'Next PHID: 2'], ['5', 'Next PHID: 6']]) {
    await desk.type('#booking-phid', phid);
    await fillBooking(desk, ASHA);
    await desk.click('#booking-save');
    assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
    // Both places that show the next number catch up without being asked.
    await desk.waitFor(`document.getElementById('status-phid').textContent === ${JSON.stringify(next)}`);
    await desk.waitFor(`document.getElementById('patient-new-phid').textContent === ${JSON.stringify(next)}`);
  }
});

test('lookups, correction and fee history work on what was booked', async (t) => {
  const { app, desk } = await openDesk(t);
  await desk.type('#booking-phid', '7');
  await fillBooking(desk, ASHA);
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));

  // By mobile number: the visit is listed.
  await desk.type('#patient-find-mobile', '9876543210');
  await desk.click('#patient-find-by-mobile');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  assert.deepStrictEqual(
    await desk.eval(`[...document.querySelectorAll('#patient-history tbody td:not(.patient-reprint)')].map((td) => td.textContent)`),
    ['7', shownToday(), "Asha O'Neil", '34', 'Ravi Rao', 'Dr. Mehta', '300']);

  // Correct today's booking: the record in the file changes.
  await desk.type('#booking-name', 'Asha Rao');
  await desk.type('#booking-fee', '150');
  await choose(desk, '#booking-type', 'Follow-up');
  await desk.click('#booking-update');
  assert.strictEqual(await settled(desk, '#booking-state'), 'updated', await errorBar(desk));
  assert.strictEqual(await desk.eval(`document.getElementById('booking-state').textContent`),
    'Records updated in Local Database');
  assert.deepStrictEqual(query(app, 'SELECT p_name, p_type, conslt_fee, p_address FROM bookings WHERE phid = 7'),
    [{ p_name: 'Asha Rao', p_type: 'Follow-up', conslt_fee: 150, p_address: '12 Lake Road' }]);

  // By PHID: the corrected details and one visit.
  await desk.type('#patient-find-phid', '7');
  await desk.click('#patient-find');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  assert.match(await desk.eval(`document.getElementById('patient-details').textContent`), /^PHID 7: Asha Rao/);
  // Taken over into the form, a patient with an earlier visit comes back for a follow-up.
  await choose(desk, '#booking-type', 'New');
  await desk.click('#patient-use');
  await desk.waitFor(`document.getElementById('booking-type').value === 'Follow-up'`);

  // Fee history of today for "all" doctors, kept for other features.
  await desk.click('#history-show');
  assert.strictEqual(await settled(desk, '#history-state'), 'shown', await errorBar(desk));
  assert.strictEqual(await desk.eval(`document.getElementById('history-total').textContent`), '150');
  assert.deepStrictEqual(await desk.eval('desk.history.map((r) => [r.phid, r.name, r.btype, r.fee])'),
    [[7, 'Asha Rao', 'Follow-up', 150]]);

  // A doctor with no bookings: an empty history, not an error.
  await desk.type('#history-doctor', 'Dr. Nobody');
  await desk.click('#history-show');
  assert.strictEqual(await settled(desk, '#history-state'), 'empty', await errorBar(desk));
});

test('a slip or pad print can be made again for a patient found by PHID or mobile number', async (t) => {
  const { app, desk } = await openDesk(t, {
    config: {
      layout: { positions: { p_name: [100, 100] }, font_size: 20 },
      hospital: { hospital_name: 'Kinder Care', address: 'Main Road', mobile: '12345', print_dialog: false,
        phidcode: 'PHID: ' },
    },
    // No print server: the pad print is refused.
    env: { CUPS_SERVER: path.join(t.dir('no-cups'), 'socket'), PRINTER: undefined, LPDEST: undefined },
  });
  // Two bookings of Dr. Mehta today; the second is reprinted.
  for (const [phid, name] of [['3', 'Ravi Kumar'], ['4', 'Meena Shah']]) {
    await desk.type('#booking-phid', phid);
    await fillBooking(desk, { ...ASHA, name, mobile: '9000000' + phid });
    await desk.click('#booking-save');
    assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
  }
  await desk.type('#patient-find-phid', '4');
  await desk.click('#patient-find');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  await desk.click('#patient-history .patient-reprint-slip');
  assert.strictEqual(await settled(desk, '#patient-state'), 'reprinted', await errorBar(desk));
  const slip = await app.page((p) => p.url.startsWith('velmora://'));
  await slip.waitForText('Meena Shah');
  const shown = await slip.eval('document.body.innerText');
  assert.match(shown, /PHID: 000004/);
  assert.match(shown, /Dr\. Mehta/);
  // The booking number is the visit's place in the doctor's day.
  assert.strictEqual(await slip.eval(`document.querySelector('.boknum').textContent`), '2');

  // Found by mobile number, the pad print is asked for and refused in words.
  await desk.type('#patient-find-mobile', '90000003');
  await desk.click('#patient-find-by-mobile');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  await desk.click('#patient-history .patient-reprint-pad');
  assert.strictEqual(await settled(desk, '#patient-state'), 'rejected');
  const refused = await notice(desk, '#patient-state');
  assert.strictEqual(refused.text, 'The pad of Ravi Kumar was not printed.');
  assert.notStrictEqual(refused.details, '');
});

test('hospital details are saved only whole, and the desk shows what the program holds', async (t) => {
  const { app, desk } = await openDesk(t);
  await desk.waitFor(`document.getElementById('hospital-stored')?.dataset.known === 'yes'`);
  const before = hospitalConfig(app);
  assert.strictEqual(await desk.eval(`document.getElementById('hospital-stored').textContent`),
    `Stored: ${before.hospital_name} · ${before.address} · ${before.mobile}`);

  // Empty fields are named and nothing reaches the program.
  for (const [values, named] of [
    [{ name: '', address: '', mobile: '' }, 'enter the hospital name, the address and the phone numbers.'],
    [{ name: 'Lakeview Clinic', address: '  ', mobile: '' }, 'enter the address and the phone numbers.'],
    [{ name: 'Lakeview Clinic', address: '12 Lake Road', mobile: '' }, 'enter the phone numbers.'],
  ]) {
    for (const [id, v] of Object.entries(values)) await desk.type(`#hospital-${id}`, v);
    await desk.click('#hospital-save');
    await desk.waitFor(`document.getElementById('hospital-answer').dataset.state === 'invalid'`);
    assert.strictEqual((await notice(desk, '#hospital-answer')).text,
      'Not saved: ' + named + ' Slips and reports print all three.');
    await desk.eval(`document.getElementById('hospital-answer').dataset.state = 'idle'`);
  }
  assert.deepStrictEqual(hospitalConfig(app), before);

  await desk.type('#hospital-mobile', '+91 20 2555 0101');
  await desk.click('#hospital-save');
  assert.strictEqual(await settled(desk, '#hospital-answer'), 'saved', await errorBar(desk));
  assert.deepStrictEqual(hospitalConfig(app),
    { ...before, hospital_name: 'Lakeview Clinic', address: '12 Lake Road', mobile: '+91 20 2555 0101' });

  // A fresh desk page in this window fills the form with what the program
  // holds. The old document is marked, so that only the new one can answer.
  await desk.eval(`(window.deskBeforeReload = true, location.reload(), true)`);
  const again = desk;
  await again.waitFor(`!window.deskBeforeReload && document.getElementById('desk-features')?.dataset.state === 'ready'`);
  await again.waitFor(`document.getElementById('hospital-stored')?.dataset.known === 'yes'`);
  assert.strictEqual(await again.eval(`document.getElementById('hospital-stored').textContent`),
    'Stored: Lakeview Clinic · 12 Lake Road · +91 20 2555 0101');
  assert.deepStrictEqual(await again.eval(`['name', 'address', 'mobile'].map((k) =>
    document.getElementById('hospital-' + k).value)`), ['Lakeview Clinic', '12 Lake Road', '+91 20 2555 0101']);
});
