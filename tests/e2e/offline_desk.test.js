'use strict';
// The program's own desk: reached from the login page by "Work offline" when
// the booking service cannot be reached, trusted with every method, and the
// same desk the stand-in service serves after sign-in.
const fs = require('fs');
const { execFileSync } = require('child_process');
const path = require('path');
const { test, assert } = require('./lib/harness');
const { settled, errorBar, choose } = require('./lib/desk_form');

const LOGIN = 'qrc:/velmora/login';
const DESK = 'velmora://desk/desk';

// The login page, its bridge in place.
async function loginPage(app) {
  const login = await app.page((p) => p.url === LOGIN);
  await login.waitForBridge();
  return login;
}

// Clicks "Work offline" and answers the desk once its features are loaded.
async function workOffline(app, login) {
  await login.click('#workOffline');
  const desk = await app.page((p) => p.url === DESK);
  await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  return desk;
}

const methodsOf = (page) => page.eval('Object.keys(window.velmora.api).sort()');

test('with the service stopped, "Work offline" opens the program\'s own desk with every method', async (t) => {
  const service = await t.service();
  await service.stop();
  const app = await t.program();
  const login = await loginPage(app);
  const allMethods = await methodsOf(login);
  assert.strictEqual(await login.eval(`document.getElementById('workOffline').textContent`), 'Work offline');

  // Signing in fails as before: the link is the way on.
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  assert.match((await login.waitForDialog()).message, /Connection Error/);

  const desk = await workOffline(app, login);
  assert.deepStrictEqual(await methodsOf(desk), allMethods);
  assert.strictEqual(await desk.eval(`document.getElementById('desk-offline').hidden`), false);
  assert.strictEqual(await desk.eval(`document.getElementById('desk-offline-text').textContent`),
    'Offline: bookings are kept on this desk');
  assert.strictEqual(await settled(desk, '#status-phid'), 'resolved', await errorBar(desk));
  assert.strictEqual(await desk.eval(`document.getElementById('status-phid').textContent`), 'Next PHID: 1');
  assert.strictEqual(await errorBar(desk), '');
});

test('"Try the service again" gives a fresh login page whose sign-in reaches the service\'s desk', async (t) => {
  const service = await t.service();
  await service.stop();
  const app = await t.program();
  const desk = await workOffline(app, await loginPage(app));

  const restarted = await t.service();
  await desk.click('#desk-offline-retry');
  const login = await loginPage(app);
  assert.ok((await methodsOf(login)).includes('login'));
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const online = await app.page((p) => p.url.startsWith(`${restarted.origin}/desk`));
  await online.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  assert.strictEqual(await online.eval(`document.getElementById('desk-offline').hidden`), true);

  // One desk: the service serves the program's own files.
  const deskSource = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'app', 'desk', 'desk.js'), 'utf8');
  const served = await online.eval(`fetch('/desk.js').then((r) => r.text())`);
  assert.strictEqual(served, deskSource);
  const features = await online.eval('window.deskFeatureNames');
  assert.deepStrictEqual(features, fs.readdirSync(path.join(__dirname, '..', '..', 'src', 'app', 'desk', 'features')).sort());
});

test('a service page cannot load the program\'s own desk', async (t) => {
  const service = await t.service();
  const app = await t.program();
  const login = await loginPage(app);
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const online = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await online.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
  for (const file of [DESK, 'velmora://desk/desk.js'])
    assert.strictEqual(await online.eval(`fetch('${file}').then(() => 'loaded', () => 'refused')`), 'refused', file);
});

test('the offline desk shows the pad layout and its setting after saving as stored, and stores an edit at once', async (t) => {
  // A desk set to print on the pad after saving.
  fs.writeFileSync(path.join(t.dir('home/AppData/Velmora'), 'Hospital_config.json'), JSON.stringify({
    layout: { positions: { p_name: [100, 100], p_age: [100, 200], phid: [100, 50] }, font_size: 20 },
    hospital: { hospital_name: 'Demo Hospital', address: '1 Demo Street', mobile: '+91 9000000000', print_dialog: true, phidcode: 'PHID: ' },
    desk: { after_save: 'pad' },
  }, null, 4));
  const app = await t.program();
  const desk = await workOffline(app, await loginPage(app));
  await desk.waitFor(`document.getElementById('padlayout-state')?.dataset.state === 'loaded'`);
  await desk.waitFor(`document.getElementById('slip-after-save')?.value === 'pad'`);
  const file = path.join(app.env.APPDATA, 'Velmora', 'Hospital_config.json');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8')).layout;
  assert.strictEqual(await desk.eval(`document.getElementById('padlayout-p_name-x').value`), String(stored.positions.p_name[0]));
  assert.strictEqual(await desk.eval(`document.querySelectorAll('#padlayout-preview .padlayout-mark').length`),
    Object.keys(stored.positions).length);

  // A half-filled position is refused on the desk; a whole one is stored.
  await desk.type('#padlayout-p_name-y', '');
  await desk.click('#padlayout-save');
  assert.strictEqual(await settled(desk, '#padlayout-state'), 'invalid');
  await desk.type('#padlayout-p_name-y', '104.5');
  await desk.type('#padlayout-offset-x', '-2');
  await desk.click('#padlayout-save');
  assert.strictEqual(await settled(desk, '#padlayout-state'), 'saved', await errorBar(desk));
  const saved = JSON.parse(fs.readFileSync(file, 'utf8')).layout;
  assert.deepStrictEqual(saved.positions.p_name, [stored.positions.p_name[0], 104.5]);
  assert.deepStrictEqual(saved.offset, [-2, 0]);
  assert.deepStrictEqual(await desk.eval(`window.velmora.api.get_hospital_config().then((c) => c.layout)`), saved);
});

test('offline, a returning patient is found by part of a Devanagari name and by mobile, and booked from her own last visit', async (t) => {
  const app = await t.program();
  const desk = await workOffline(app, await loginPage(app));
  // Earlier visits, saved through the window's own bridge.
  await desk.eval(`(async () => {
    const api = window.velmora.api;
    await api.save_booking(1, 'सीता देवी', 'राम प्रसाद', 41, 'Female', '9812345670', 'गांधी नगर', 300, 'New', 'Dr. Iyer');
    await api.save_booking(2, 'Sita Ram', 'Mohan', 30, 'Male', '9000000002', 'Lake Road', 200, 'New', 'Dr. Rao');
  })()`);
  await desk.waitFor(`!!document.getElementById('patient-find-name')`);

  await desk.type('#patient-find-name', 'ता दे');
  await desk.click('#patient-find-by-name');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  const rows = await desk.eval(`[...document.querySelectorAll('#patient-names tbody tr')].map((r) =>
    [...r.cells].slice(0, 6).map((c) => c.textContent))`);
  const d = new Date();
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const shown = `${String(d.getDate()).padStart(2, '0')} ${months[d.getMonth()]} ${d.getFullYear()}`;
  assert.deepStrictEqual(rows, [['1', 'सीता देवी', '41', '9812345670', shown, 'Dr. Iyer']]);

  // The booking form takes her own details; doctor and fee start empty.
  await desk.type('#booking-doctor', 'Dr. Someone Else');
  await desk.click('#patient-names .patient-name-use');
  assert.deepStrictEqual(await desk.eval(`['phid', 'name', 'father', 'age', 'mobile', 'address', 'doctor', 'fee']
    .map((k) => document.getElementById('booking-' + k).value)`),
    ['1', 'सीता देवी', 'राम प्रसाद', '41', '9812345670', 'गांधी नगर', '', '']);

  // By mobile number.
  await desk.type('#patient-find-mobile', '9812345670');
  await desk.click('#patient-find-by-mobile');
  assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
  assert.strictEqual(await desk.eval(`document.querySelector('#patient-history tbody tr td:nth-child(3)').textContent`),
    'सीता देवी');
});

test('at 200 % scaling the desk\'s controls overlap nothing and each can be reached', async (t) => {
  const { display } = await t.display({ width: 1920, height: 1080 });
  const app = await t.program({ display, env: { QT_SCALE_FACTOR: '2' } });
  const desk = await workOffline(app, await loginPage(app));
  await desk.waitFor(`!!document.getElementById('slip-print') && !!document.getElementById('patient-find-name')`);
  assert.strictEqual(await desk.eval('devicePixelRatio'), 2);
  assert.strictEqual(await desk.eval('innerWidth'), 960);
  // A booking of today's, so that today's list has its buttons too.
  await desk.eval(`window.velmora.api.save_booking(1, 'Meena Shah', 'Anil Shah', 52, 'Female', '9000000003', 'Hill Street', 300, 'New', 'Dr. Mehta').then(() => desk.stored())`);
  await desk.waitFor(`document.getElementById('today-list')?.dataset.rows === '1'`);
  const found = await desk.eval(`(() => {
    const shown = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
    const controls = [...document.querySelectorAll(
      'main input, main select, main textarea, main button, main label, main h2, main .desk-notice, ' +
      '#desk-offline > *, .desk-header span')].filter(shown);
    const page = (e) => { const r = e.getBoundingClientRect(); return { l: r.left + scrollX, t: r.top + scrollY, r: r.right + scrollX, b: r.bottom + scrollY }; };
    const name = (e) => e.id || (e.tagName.toLowerCase() + ':' + e.textContent.trim().slice(0, 30));
    const overlaps = [];
    const boxes = controls.map(page);
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        if (controls[i].contains(controls[j]) || controls[j].contains(controls[i])) continue;
        const a = boxes[i], b = boxes[j];
        // Borders that touch are no overlap: half a pixel of rounding.
        if (Math.min(a.r, b.r) - Math.max(a.l, b.l) > 0.5 && Math.min(a.b, b.b) - Math.max(a.t, b.t) > 0.5)
          overlaps.push(name(controls[i]) + ' / ' + name(controls[j]));
      }
    }
    const cards = [...document.querySelectorAll('.desk-feature')];
    for (let i = 0; i < cards.length; i++)
      for (let j = i + 1; j < cards.length; j++) {
        const a = page(cards[i]), b = page(cards[j]);
        if (Math.min(a.r, b.r) > Math.max(a.l, b.l) && Math.min(a.b, b.b) > Math.max(a.t, b.t)) overlaps.push(cards[i].id + ' / ' + cards[j].id);
      }
    // Each control scrolled to is the one under the pointer at its middle,
    // not covered by the status line or cut off at the side.
    const foot = document.querySelector('.desk-status-line').getBoundingClientRect().top;
    const unreachable = controls.filter((e) => e.matches('input, select, textarea, button')).filter((e) => {
      e.scrollIntoView({ block: 'center', inline: 'nearest' });
      const r = e.getBoundingClientRect();
      const under = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !(r.left >= 0 && r.right <= innerWidth && r.bottom <= foot && under && (under === e || e.contains(under)));
    }).map(name);
    scrollTo(0, 0);
    const checked = ['patient-find-name', 'booking-save', 'slip-print', 'today-list', 'report-generate']
      .filter((id) => !controls.some((e) => e.id === id || document.getElementById(id).contains(e)));
    return { overlaps, unreachable, wider: document.documentElement.scrollWidth > innerWidth, unchecked: checked };
  })()`);
  // For a person to look at: VELMORA_E2E_SHOTS names a folder for the picture.
  if (process.env.VELMORA_E2E_SHOTS) app.screenshot(path.join(process.env.VELMORA_E2E_SHOTS, 'offline-desk-200-percent.png'));
  assert.deepStrictEqual(found, { overlaps: [], unreachable: [], wider: false, unchecked: [] });
});

test('offline with a shared register whose server cannot be reached, the desk says so and books nothing', async (t) => {
  const home = t.dir('home');
  const appdata = path.join(home, 'AppData');
  fs.mkdirSync(path.join(appdata, 'Velmora'), { recursive: true });
  // A loopback port nobody listens on.
  const port = await new Promise((resolve) => {
    const srv = require('net').createServer().listen(0, '127.0.0.1', () => {
      const p = srv.address().port;
      srv.close(() => resolve(p));
    });
  });
  fs.writeFileSync(path.join(appdata, 'Velmora', 'Register.json'), JSON.stringify({
    engine: 'postgresql', connection: `host=127.0.0.1 port=${port} dbname=velmora user=velmora connect_timeout=2`,
  }));
  const app = await t.program({ env: { HOME: home, APPDATA: appdata } });
  const desk = await workOffline(app, await loginPage(app));
  assert.strictEqual(await settled(desk, '#status-phid'), 'rejected');
  const sentence = 'The shared register cannot be reached, so nothing is booked: check the network to the register\'s server and try again.';
  // Each card that asked the register says it; the status line shows the last.
  assert.match(await errorBar(desk), new RegExp(': ' + sentence.replace(/[.()']/g, '\\$&')));

  for (const [id, v] of [['phid', '7'], ['name', 'Asha Rao'], ['age', '30'], ['doctor', 'Dr. Mehta'], ['fee', '300']])
    await desk.type(`#booking-${id}`, v);
  await choose(desk, '#booking-pay', 'Cash');
  await desk.click('#booking-save');
  assert.strictEqual(await settled(desk, '#booking-state'), 'rejected');
  assert.strictEqual(await desk.eval(`document.querySelector('#booking-state .desk-notice-text').textContent`), sentence);
  assert.ok(!fs.existsSync(path.join(appdata, 'Velmora', 'Hospital_data_DB.db')), 'a local register was made');
});

test('offline, a new patient with a known mobile number is warned of, declined, booked and the cursor is back at the search, by keys alone', async (t) => {
  const app = await t.program();
  const desk = await workOffline(app, await loginPage(app));
  await desk.eval(`window.velmora.api.save_booking(1, 'सीता देवी', 'राम प्रसाद', 41, 'Female', '9812345670', 'गांधी नगर', 300, 'New', 'Dr. Iyer')`);
  // The cursor starts in the search field.
  await desk.waitFor(`document.activeElement?.id === 'patient-find-name'`);
  const key = (k, code, modifiers = 0) => desk.send('Input.dispatchKeyEvent', { type: 'keyDown', key: k, code, modifiers, windowsVirtualKeyCode: k.length === 1 ? k.toUpperCase().charCodeAt(0) : ({ Escape: 27, Tab: 9, Enter: 13 })[k] })
    .then(() => desk.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k, code, modifiers }));
  const typeText = (text) => desk.send('Input.insertText', { text });
  const ALT = 1;
  const bookingFields = `['phid', 'name', 'father', 'age', 'mobile', 'address', 'doctor', 'fee', 'pay']
    .map((k) => document.getElementById('booking-' + k).value)`;

  // A patient begun and dropped with Esc: the form is empty again and the
  // cursor back at the search, nothing booked.
  await key('n', 'KeyN', ALT);  // new patient
  await desk.waitFor(`document.getElementById('booking-phid').value === '2'`);
  await desk.waitFor(`document.activeElement?.id === 'booking-name'`);
  for (const [value, next] of [['Somebody Else', 'booking-father'], ['Nobody', null]]) {
    await typeText(value);
    if (next) await key('Tab', 'Tab');
  }
  await key('Escape', 'Escape');
  await desk.waitFor(`document.activeElement?.id === 'patient-find-name'`);
  assert.deepStrictEqual(await desk.eval(bookingFields), ['', '', '', '', '', '', '', '', '']);
  assert.strictEqual(await desk.eval(`window.velmora.api.get_day_bookings(desk.today()).then((rows) => rows.length)`), 1);

  await key('n', 'KeyN', ALT);
  await desk.waitFor(`document.getElementById('booking-phid').value === '2'`);
  await desk.eval(`document.getElementById('booking-name').focus()`);
  for (const [value, next] of [['Gita Devi', 'booking-father'], ['Hari', 'booking-age'], ['29', 'booking-gender'],
    [null, 'booking-mobile'], ['9812345670', 'booking-address'], ['Station Road', 'booking-doctor'],
    ['Dr. Rao', 'booking-type'], [null, 'booking-fee'], ['250', 'booking-pay']]) {
    if (value !== null) await typeText(value);
    if (next) {
      await key('Tab', 'Tab');
      await desk.waitFor(`document.activeElement?.id === '${next}'`);
    }
  }
  // How it was paid: "c" picks Cash in the list.
  await desk.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'c', code: 'KeyC', text: 'c', windowsVirtualKeyCode: 67 });
  await desk.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'c', code: 'KeyC' });
  await desk.waitFor(`document.getElementById('booking-pay').value === 'Cash'`);
  // Enter in the last field saves, the checks and the duplicate warning first.
  await key('Enter', 'Enter');
  assert.strictEqual(await settled(desk, '#booking-state'), 'duplicate', await errorBar(desk));
  assert.match(await desk.eval(`document.querySelector('#booking-state .desk-notice-text').textContent`),
    /^This may be PHID 1, seen on \d\d [A-Z][a-z]{2} \d{4} by Dr\. Iyer: use that record\?$/);
  await key('Escape', 'Escape');  // no: a new patient
  assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
  await desk.waitFor(`document.activeElement?.id === 'patient-find-name'`);
  const saved = await desk.eval(`window.velmora.api.get_phid_info(2)`);
  assert.deepStrictEqual([saved.name, saved.mobile, saved.history[0].drname, saved.history[0].fee],
    ['Gita Devi', '9812345670', 'Dr. Rao', 250]);
});

test('offline, today\'s list reprints a slip and corrects a booking through the fields the correction changes', async (t) => {
  const app = await t.program();
  const desk = await workOffline(app, await loginPage(app));
  await desk.eval(`(async () => {
    await window.velmora.api.save_booking(3, 'Meena Shah', 'Anil Shah', 52, 'Female', '9000000003', 'Hill Street', 300, 'New', 'Dr. Mehta');
    await window.velmora.api.save_booking(4, 'Ravi Kumar', 'Mohan Kumar', 40, 'Male', '9000000004', 'Lake Road', 200, 'New', 'Dr. Iyer');
    desk.stored();
  })()`);
  await desk.waitFor(`document.getElementById('today-list')?.dataset.rows === '2'`);

  await desk.click('#today-list tbody tr:nth-child(1) .today-reprint');
  assert.strictEqual(await settled(desk, '#today-state'), 'reprinted', await errorBar(desk));
  const slip = await app.page((p) => p.url.startsWith('velmora://document/'));
  await slip.waitForText('Meena Shah');

  // The correction form holds the fields the correction changes, from that booking alone.
  await desk.click('#today-list tbody tr:nth-child(2) .today-fix');
  assert.deepStrictEqual(await desk.eval(`['name', 'father', 'age', 'gender', 'mobile', 'type', 'fee']
    .map((k) => document.getElementById('today-' + k).value)`),
    ['Ravi Kumar', 'Mohan Kumar', '40', 'Male', '9000000004', 'New', '200']);
  await desk.type('#today-name', 'Ravi Kumar Rao');
  await desk.type('#today-fee', '150');
  // Enter in a field saves the correction.
  await desk.pressKey('Enter');
  assert.strictEqual(await settled(desk, '#today-state'), 'corrected', await errorBar(desk));
  const info = await desk.eval('window.velmora.api.get_phid_info(4)');
  assert.deepStrictEqual([info.name, info.history[0].fee], ['Ravi Kumar Rao', 150]);

  // Esc drops a correction begun: the form closes, the cursor is back at
  // the search and the booking is as it was.
  await desk.click('#today-list tbody tr:nth-child(1) .today-fix');
  await desk.type('#today-fee', '999');
  await desk.pressKey('Escape');
  await desk.waitFor(`document.activeElement?.id === 'patient-find-name'`);
  assert.strictEqual(await desk.eval(`document.getElementById('today-correct').hidden`), true);
  assert.strictEqual((await desk.eval('window.velmora.api.get_phid_info(3)')).history[0].fee, 300);

  // A booking gone from the register meanwhile: the desk says so.
  await desk.click('#today-list tbody tr:nth-child(1) .today-fix');
  execFileSync('sqlite3', [path.join(app.env.APPDATA, 'Velmora', 'Hospital_data_DB.db'), 'DELETE FROM bookings WHERE phid = 3']);
  await desk.click('#today-correct-save');
  assert.strictEqual(await settled(desk, '#today-state'), 'rejected');
  assert.strictEqual(await desk.eval(`document.querySelector('#today-state .desk-notice-text').textContent`),
    'No booking of this PHID today: nothing was corrected.');
});

test('under a month-first system locale the desk\'s date fields show and read the clinic\'s form, and refuse what is no date', async (t) => {
  const app = await t.program({ env: { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' } });
  const desk = await workOffline(app, await loginPage(app));
  // The engine itself writes dates month-first here.
  assert.strictEqual(await desk.eval(`new Date(2027, 0, 2).toLocaleDateString()`), '1/2/2027');
  const today = await desk.eval(`desk.formatDate(desk.today())`);
  for (const id of ['history-start', 'history-end', 'excel-from', 'excel-to', 'dayclose-date']) {
    assert.deepStrictEqual(await desk.eval(`[document.getElementById('${id}').type, document.getElementById('${id}').value]`),
      ['text', today], id);
  }

  // Typed, then left with Tab: the field shows the clinic's form, or keeps
  // the text with a sentence next to it.
  const cases = [
    ['01 Jan 2027', '01 Jan 2027', ''],
    ['1 jan 2027', '01 Jan 2027', ''],
    ['2 FEBRUARY 2027', '02 Feb 2027', ''],
    ['02/01/2027', '02 Jan 2027', ''],
    ['3/1/2027', '03 Jan 2027', ''],
    ['2027-01-04', '04 Jan 2027', ''],
    ['29 Feb 2028', '29 Feb 2028', ''],
    ['31 Feb 2027', '31 Feb 2027', 'There is no such day as 31 Feb 2027.'],
    ['29/02/2027', '29/02/2027', 'There is no such day as 29/02/2027.'],
    ['13/13/2027', '13/13/2027', 'There is no such day as 13/13/2027.'],
    ['01 Jam 2027', '01 Jam 2027', '"Jam" is not a month: write the date as 01 Jan 2027.'],
    ['next week', 'next week', '"next week" is not a date: write it as 01 Jan 2027.'],
    ['', '', 'Write the date, for example 01 Jan 2027.'],
  ];
  for (const [typed, shown, sentence] of cases) {
    await desk.type('#history-start', typed);
    await desk.pressKey('Tab');
    assert.deepStrictEqual(await desk.eval(`(() => {
      const note = document.getElementById('history-start-note');
      return [document.getElementById('history-start').value, note.hidden ? '' : note.textContent];
    })()`), [shown, sentence], typed);
  }

  // Up and Down move the date by a day, across a month's end.
  await desk.type('#history-start', '31 Jan 2027');
  for (const [key, code] of [['ArrowUp', 38], ['ArrowUp', 38], ['ArrowDown', 40]]) {
    for (const type of ['keyDown', 'keyUp']) await desk.send('Input.dispatchKeyEvent', { type, key, code: key, windowsVirtualKeyCode: code });
  }
  assert.strictEqual(await desk.eval(`document.getElementById('history-start').value`), '01 Feb 2027');

  // A date that does not exist is refused by each feature before the program is asked.
  const before = await desk.eval(`JSON.stringify(desk.historyQuery || null)`);
  for (const [field, button, state] of [
    ['#excel-from', '#excel-download', '#excel-result'],
    ['#dayclose-date', '#dayclose-show', '#dayclose-state'],
    ['#history-end', '#history-show', '#history-state'],
  ]) {
    await desk.type(field, '30 Feb 2027');
    await desk.pressKey('Tab');
    await desk.click(button);
    assert.strictEqual(await settled(desk, state), 'invalid', field);
    assert.strictEqual(await desk.eval(`document.querySelector('${field}-note').textContent`), 'There is no such day as 30 Feb 2027.');
  }
  assert.strictEqual(await desk.eval(`JSON.stringify(desk.historyQuery || null)`), before);
  assert.strictEqual(await desk.eval(`document.getElementById('dayclose-result').childElementCount`), 0);

  // Read day first, the range reaches the program as the register writes dates.
  await desk.type('#history-start', '01/02/2027');
  await desk.type('#history-end', '2027-02-03');
  await desk.click('#history-show');
  assert.strictEqual(await settled(desk, '#history-state'), 'empty', await errorBar(desk));
  assert.deepStrictEqual(await desk.eval(`[desk.historyQuery.start, desk.historyQuery.end]`), ['2027-02-01', '2027-02-03']);
  assert.deepStrictEqual(await desk.eval(`['history-start', 'history-end'].map((id) => document.getElementById(id).value)`),
    ['01 Feb 2027', '03 Feb 2027']);
});
