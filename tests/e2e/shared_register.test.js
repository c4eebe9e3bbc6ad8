'use strict';
// Two desks, each with its own storage folder, on one shared register: each
// books a patient through the desk page, the second desk's patient gets
// another PHID, and each finds the other's patient by mobile number.
const fs = require('fs');
const path = require('path');
const { test, assert } = require('./lib/harness');
const { settled, errorBar, choose } = require('./lib/desk_form');
const { startServer, useSharedRegister } = require('./lib/pg_server');

// A desk program on the storage folder under `home`, pointed at the server,
// signed in and showing the desk page.
async function openDesk(t, service, server, home) {
  const appdata = path.join(home, 'AppData');
  useSharedRegister(appdata, server);
  const app = await t.program({ env: { HOME: home, APPDATA: appdata } });
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  await desk.waitFor(`!!document.getElementById('feature-booking') && !!document.getElementById('feature-patient')`);
  return { app, desk, storage: path.join(appdata, 'Velmora') };
}

async function bookNewPatient(desk, p) {
  await desk.click('#patient-new');
  assert.strictEqual(await settled(desk, '#patient-new-phid'), 'resolved', await errorBar(desk));
  for (const [id, v] of [['name', p.name], ['father', p.father], ['age', p.age], ['mobile', p.mobile],
    ['address', p.address], ['doctor', p.doctor], ['fee', p.fee]]) {
    await desk.type(`#booking-${id}`, v);
  }
  await choose(desk, '#booking-gender', 'Female');
  await choose(desk, '#booking-type', 'New');
  await choose(desk, '#booking-pay', 'Online');
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
  return desk.eval(`document.getElementById('booking-phid').value`);
}

async function visitsByMobile(desk, mobile) {
  await desk.type('#patient-find-mobile', mobile);
  await desk.click('#patient-find-by-mobile');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  return desk.eval(`[...document.querySelectorAll('#patient-history tbody tr')].map((tr) =>
    [...tr.querySelectorAll('td:not(.patient-reprint)')].slice(0, 3).map((td) => td.textContent))`);
}

test('two desks on one shared register find each other\'s patients', async (t) => {
  const server = await startServer(t);
  const service = await t.service();
  const front = await openDesk(t, service, server, t.dir('home'));
  const back = await openDesk(t, service, server, t.dir('home-back'));

  const asha = { name: 'Asha Rao', father: 'Ravi Rao', age: '34', mobile: '9876543210', address: '12 Lake Road',
    doctor: 'Dr. Mehta', fee: '300' };
  const meena = { name: 'Meena Iyer', father: 'Suresh Iyer', age: '29', mobile: '9123456780', address: '4 Hill Street',
    doctor: 'Dr. Iyer', fee: '200' };
  // Each number is handed out once (a page that asks and books nothing
  // leaves a gap): the second desk's new patient gets another one.
  const ashaPhid = await bookNewPatient(front.desk, asha);
  const meenaPhid = await bookNewPatient(back.desk, meena);
  assert.match(ashaPhid, /^[1-9][0-9]*$/);
  assert.match(meenaPhid, /^[1-9][0-9]*$/);
  assert.ok(Number(meenaPhid) > Number(ashaPhid), `${meenaPhid} after ${ashaPhid}`);

  // Today in the desk's one date form ("01 Jan 2027").
  const day = await front.desk.eval(`(() => { const d = new Date(); const two = (n) => String(n).padStart(2, '0');
    return desk.formatDate(d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate())); })()`);
  assert.deepStrictEqual(await visitsByMobile(front.desk, meena.mobile), [[meenaPhid, day, 'Meena Iyer']]);
  assert.deepStrictEqual(await visitsByMobile(back.desk, asha.mobile), [[ashaPhid, day, 'Asha Rao']]);

  // Neither desk made a register file of its own.
  for (const { storage } of [front, back]) assert.ok(!fs.existsSync(path.join(storage, 'Hospital_data_DB.db')));
});
