'use strict';
// Makes docs/desk.png and docs/desk-history.png: the desk page as the program
// shows it on a 1920x1080 screen after a morning's work, with a patient found
// by mobile number and the day's fee history (run with run.sh, like a test
// script).
const path = require('path');
const { test, sleep, SOURCE_DIR } = require('./lib/harness');
const { settled, choose } = require('./lib/desk_form');

const PATIENTS = [
  { name: 'Asha Patil', father: 'Ravi Patil', age: '34', gender: 'Female', mobile: '9876543210',
    address: '12 Lake Road', doctor: 'Dr. Mehta', fee: '300', pay: 'Online' },
  { name: 'Kiran Patil', father: 'Ravi Patil', age: '9', gender: 'Male', mobile: '9876543210',
    address: '12 Lake Road', doctor: 'Dr. Iyer', fee: '250', pay: 'Cash' },
  { name: 'Meera Joshi', father: 'Anil Joshi', age: '61', gender: 'Female', mobile: '9822001144',
    address: '4 Station Street', doctor: 'Dr. Mehta', fee: '300', pay: 'Cash' },
];

test('screenshots of the desk page', async (t) => {
  const service = await t.service();
  const app = await t.program();
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  await desk.waitFor(`document.getElementById('feature-hospital') !== null`);

  for (const p of PATIENTS) {
    await desk.click('#patient-new');
    await settled(desk, '#patient-new-phid');
    for (const [id, v] of [['name', p.name], ['father', p.father], ['age', p.age], ['mobile', p.mobile],
      ['address', p.address], ['doctor', p.doctor], ['fee', p.fee]]) {
      await desk.type(`#booking-${id}`, v);
    }
    await choose(desk, '#booking-gender', p.gender);
    await choose(desk, '#booking-pay', p.pay);
    await desk.click('#booking-save');
    // A patient of a known family's mobile number: booked as a new patient.
    const state = await desk.waitFor(`['saved', 'duplicate'].find((s) => s === document.getElementById('booking-state').dataset.state)`);
    if (state === 'duplicate') {
      await desk.click('#booking-duplicate-new');
      await desk.waitFor(`document.getElementById('booking-state').dataset.state === 'saved'`);
    }
    // The slip opens after saving: closed here.
    await app.closeWindow(await app.waitForWindow('^Print Booking Slip$'));
  }
  // The status card's next number has caught up with the bookings.
  await desk.waitFor(`document.getElementById('status-phid').textContent === 'Next PHID: ${PATIENTS.length + 1}'`);

  await desk.type('#patient-find-mobile', '9876543210');
  await desk.click('#patient-find-by-mobile');
  await settled(desk, '#patient-state');
  await desk.click('#history-show');
  await settled(desk, '#history-state');
  await desk.type('#report-doctor', 'Dr. Mehta');
  await desk.click('#report-generate');
  await settled(desk, '#report-state');
  await desk.type('#hospital-name', 'Lakeview Clinic');
  await desk.type('#hospital-address', '12 Lake Road, Pune 411001');
  await desk.type('#hospital-mobile', '+91 20 2555 0101');
  await desk.click('#hospital-save');
  await settled(desk, '#hospital-answer');

  await desk.eval(`(document.activeElement && document.activeElement.blur(), window.scrollTo(0, 0), true)`);
  await sleep(800);  // the last paint
  app.screenshot(path.join(SOURCE_DIR, 'docs', 'desk.png'));

  await desk.eval(`(window.scrollTo(0, document.body.scrollHeight), true)`);
  await sleep(800);
  app.screenshot(path.join(SOURCE_DIR, 'docs', 'desk-history.png'));
});
