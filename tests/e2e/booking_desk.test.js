'use strict';
// The desk page's patient, booking and fee-history features through the real
// program: what the operator books is in the program's database file.
const path = require('path');
const { execFileSync } = require('child_process');
const { test, assert } = require('./lib/harness');

async function openDesk(t) {
  const service = await t.service();
  const app = await t.program();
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

// Waits until the element's data-state leaves "pending"/"idle" and answers it.
async function settled(desk, selector) {
  return desk.waitFor(`(() => {
    const s = document.querySelector(${JSON.stringify(selector)})?.dataset.state;
    return s && s !== 'pending' && s !== 'idle' ? s : null;
  })()`);
}

async function errorBar(desk) {
  return desk.eval(`document.getElementById('desk-error').hidden ? '' : document.getElementById('desk-error-text').textContent`);
}

async function choose(desk, selector, value) {
  await desk.eval(`(() => {
    const e = document.querySelector(${JSON.stringify(selector)});
    e.value = ${JSON.stringify(value)};
    e.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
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

  // Booking the same patient again today is refused, and the page says why.
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'rejected');
  assert.match(await errorBar(desk), /UNIQUE constraint failed: bookings\.phid, bookings\.bdate/);
  assert.strictEqual(query(app, 'SELECT COUNT(*) AS n FROM bookings')[0].n, 1);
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
    await desk.eval(`[...document.querySelectorAll('#patient-history tbody td')].map((td) => td.textContent)`),
    ['7', today(), "Asha O'Neil", '34', 'Ravi Rao', 'Dr. Mehta', '300']);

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
