'use strict';
// resource: cups
// A front desk's day through the real window, once with the booking service
// stopped (the program's own desk, reached by "Work offline") and once signed
// in at the service (whose desk is the same desk): returning patients found by
// part of a Devanagari name and by mobile number, a new patient booked past a
// duplicate warning, the slip printed on the desk's printer after saving and
// reprinted from today's list, the booking corrected, the doctor's day report
// written, and one booking by keys alone that prints on the pad, as the desk's
// setting then says. Every print is read back from the PDF queue.
const fs = require('fs');
const path = require('path');
const { test, assert, waitFor } = require('./lib/harness');
const { settled, errorBar, byLabel, byText, fill, press } = require('./lib/desk_form');
const { pdfPrinter, pdfText } = require('./lib/printer');

const SLIP_TITLE = '^Print Booking Slip$';
const DIALOG_TITLE = '^Print$';

// The two ways to the desk from the login page.
const RUNS = [
  {
    name: 'with the service stopped, on the program\'s own desk',
    online: false,
    async reach(app, login) {
      await login.click('#workOffline');
      return app.page((p) => p.url === 'velmora://desk/desk');
    },
  },
  {
    name: 'with the service up, on the service\'s desk',
    online: true,
    async reach(app, login, service) {
      await login.type('#hospitalcode', 'DEMO');
      await login.click('#loginBtn');
      return app.page((p) => p.url.startsWith(`${service.origin}/desk`));
    },
  },
];

const notice = (desk, selector) => desk.eval(`document.querySelector('${selector} .desk-notice-text')?.textContent ?? ''`);
const focusedId = (desk) => desk.eval('document.activeElement?.id');

// The slip window opened by the desk: its print dialog answered with Return,
// the window gone once the job is with the printer, and that job's text.
async function printSlip(t, app, printer, count) {
  // The slip window is a new web page that asks for its dialog once laid out:
  // on a busy machine that takes a while.
  const dialog = await app.waitForWindow(DIALOG_TITLE, 60000);
  // Again each second until the dialog is gone: a key can reach a dialog
  // that is not ready to take it yet.
  await waitFor('the print dialog to close', () => {
    if (!app.windows(DIALOG_TITLE).includes(dialog)) return true;
    app.key(dialog, 'Return');
    return false;
  }, { interval: 1000 });
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  return printedText(t, printer, count);
}

// The text of the queue's `count`th job, once it is printed.
async function printedText(t, printer, count) {
  await printer.printed(count);
  return pdfText(printer.sent(count, t.dir('sent')));
}

// Keys sent to the page as the keyboard sends them.
function keyboard(desk) {
  const code = { Tab: 9, Escape: 27 };
  const key = async (k, modifiers = 0) => {
    const c = k.length === 1 ? `Key${k.toUpperCase()}` : k;
    const vk = k.length === 1 ? k.toUpperCase().charCodeAt(0) : code[k];
    await desk.send('Input.dispatchKeyEvent', { type: 'keyDown', key: k, code: c, modifiers, windowsVirtualKeyCode: vk });
    await desk.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k, code: c, modifiers, windowsVirtualKeyCode: vk });
  };
  return {
    key,
    alt: (k) => key(k, 1),
    type: (text) => desk.send('Input.insertText', { text }),
    // A letter typed on a list: its first option of that letter.
    letter: async (k) => {
      await desk.send('Input.dispatchKeyEvent', { type: 'keyDown', key: k, code: `Key${k.toUpperCase()}`, text: k,
        windowsVirtualKeyCode: k.toUpperCase().charCodeAt(0) });
      await desk.send('Input.dispatchKeyEvent', { type: 'keyUp', key: k, code: `Key${k.toUpperCase()}`,
        windowsVirtualKeyCode: k.toUpperCase().charCodeAt(0) });
    },
    // The label of the focused control.
    focusedLabel: () => desk.eval(`(() => {
      const e = document.activeElement;
      const l = e && e.id && document.querySelector('label[for="' + e.id + '"]');
      return l ? l.textContent.trim() : null;
    })()`),
  };
}

for (const run of RUNS) {
  test(`a day at the front desk ${run.name}`, async (t) => {
    const printer = await pdfPrinter(t);
    const service = await t.service();
    if (!run.online) await service.stop();
    const { display } = await t.display({ width: 1366, height: 768 });
    const app = await t.program({ display, env: { PRINTER: undefined, LPDEST: undefined, CUPS_SERVER: undefined } });
    const login = await app.page((p) => p.url === 'qrc:/velmora/login');
    await login.waitForBridge();
    const desk = await run.reach(app, login, service);
    await desk.waitFor(`document.getElementById('desk-features')?.dataset.state === 'ready'`);
    assert.strictEqual(await desk.eval(`document.getElementById('desk-offline').hidden`), run.online);
    const search = await byLabel(desk, 'Patients', 'Find by name (any part, any script)');
    await desk.waitFor(`document.activeElement === document.querySelector('${search}')`);

    // At 1366x768 a booking from the search to the slip needs no scrolling:
    // the search field, the whole booking form, Save and the slip button lie
    // inside the page, above the status line at its foot.
    const save = await byText(desk, 'Book a visit', "Book today's visit");
    const slipButton = await byText(desk, 'Booking slip', 'Print slip');
    const outside = await desk.eval(`(() => {
      const foot = document.querySelector('.desk-status-line').getBoundingClientRect().top;
      const parts = { search: '${search}', form: '#feature-booking', save: '${save}', slip: '${slipButton}' };
      return Object.keys(parts).filter((k) => {
        const r = document.querySelector(parts[k]).getBoundingClientRect();
        return !(r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= foot);
      });
    })()`);
    if (process.env.VELMORA_E2E_SHOTS) {
      app.screenshot(path.join(process.env.VELMORA_E2E_SHOTS, `desk-1366x768-${run.online ? 'online' : 'offline'}.png`));
    }
    assert.deepStrictEqual(outside, []);

    // Two patients seen before.
    await desk.eval(`(async () => {
      const api = window.velmora.api;
      await api.save_booking(1, 'सीता देवी', 'राम प्रसाद', 41, 'Female', '9812345670', 'गांधी नगर', 300, 'New', 'Dr. Iyer');
      await api.save_booking(2, 'Sita Ram', 'Mohan', 30, 'Male', '9000000002', 'Lake Road', 200, 'New', 'Dr. Rao');
      desk.stored();
    })()`);

    // A returning patient by part of her name, and by her mobile number.
    await desk.type(search, 'ता दे');
    await press(desk, 'Patients', 'Find name');
    assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
    assert.deepStrictEqual(await desk.eval(`[...document.querySelectorAll('#patient-names tbody tr')]
      .map((r) => [r.cells[0].textContent, r.cells[1].textContent])`), [['1', 'सीता देवी']]);
    await desk.type(await byLabel(desk, 'Patients', 'Find by mobile number'), '9812345670');
    await press(desk, 'Patients', 'Find mobile');
    assert.strictEqual(await settled(desk, '#patient-state'), 'found', await errorBar(desk));
    assert.deepStrictEqual(await desk.eval(`[...document.querySelectorAll('#patient-history tbody tr')]
      .map((r) => [r.cells[0].textContent, r.cells[2].textContent])`), [['1', 'सीता देवी']]);
    // Booked from her own last visit.
    await press(desk, 'Patients', 'Book', '#patient-names tbody tr:nth-child(1)');
    const form = async (labels) => {
      const out = [];
      for (const l of labels) out.push(await desk.eval(`document.querySelector('${await byLabel(desk, 'Book a visit', l)}').value`));
      return out;
    };
    assert.deepStrictEqual(await form(["Patient's name", "Father's name", 'Age', 'Mobile number', 'Doctor', 'Fee']),
      ['सीता देवी', 'राम प्रसाद', '41', '9812345670', '', '']);

    // A new patient with her mobile number: warned of, declined, booked, and
    // the slip (the desk's setting as it starts) printed; the cursor is back
    // in the search.
    await press(desk, 'Patients', 'Register new patient');
    await desk.waitFor(`document.querySelector('${await byLabel(desk, 'Book a visit', 'PHID')}').value === '3'`);
    await fill(desk, 'Book a visit', {
      "Patient's name": 'Gita Devi', "Father's name": 'Hari Prasad', Age: '29', Gender: 'Female',
      'Mobile number': '9812345670', Address: 'Station Road', Doctor: 'Dr. Iyer', 'Booking type': 'New', Fee: '300',
      'Paid by': 'Cash',
    });
    await desk.click(save);
    assert.strictEqual(await settled(desk, '#booking-state'), 'duplicate', await errorBar(desk));
    assert.match(await notice(desk, '#booking-state'),
      /^This may be PHID 1, seen on \d\d [A-Z][a-z]{2} \d{4} by Dr\. Iyer: use that record\?$/);
    await press(desk, 'Book a visit', 'No: a new patient');
    assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
    const slip = await printSlip(t, app, printer, 1);
    for (const shown of ['Gita Devi', 'PHID: 000003', 'Dr. Iyer'])
      assert.ok(slip.includes(shown), `"${shown}" is not on the printed slip:\n${slip}`);
    assert.strictEqual(await focusedId(desk), search.slice(1));

    // Reprinted from today's list, then corrected there.
    await desk.waitFor(`document.getElementById('today-list')?.dataset.rows === '3'`);
    const row = await desk.eval(`[...document.querySelectorAll('#today-list tbody tr')]
      .findIndex((r) => r.cells[2].textContent === '3') + 1`);  // #, time, PHID
    await press(desk, "Today's bookings", 'Reprint slip', `#today-list tbody tr:nth-child(${row})`);
    assert.strictEqual(await settled(desk, '#today-state'), 'reprinted', await errorBar(desk));
    assert.ok((await printSlip(t, app, printer, 2)).includes('Gita Devi'));
    await press(desk, "Today's bookings", 'Correct', `#today-list tbody tr:nth-child(${row})`);
    await fill(desk, "Today's bookings", { "Patient's name": 'Gita Devi Sharma', Fee: '250' });
    await press(desk, "Today's bookings", 'Save correction');
    assert.strictEqual(await settled(desk, '#today-state'), 'corrected', await errorBar(desk));
    const corrected = await desk.eval('window.velmora.api.get_phid_info(3)');
    assert.deepStrictEqual([corrected.name, corrected.history[0].fee], ['Gita Devi Sharma', 250]);

    // The doctor's day report, read back from the file the desk names.
    await fill(desk, 'Daily fee report', { Doctor: 'Dr. Iyer' });
    await press(desk, 'Daily fee report', 'Daily fee report');
    assert.strictEqual(await settled(desk, '#report-state'), 'resolved', await errorBar(desk));
    // The day in the clinic's one date form.
    assert.match(await notice(desk, '#report-state'), /: 2 bookings of Dr\. Iyer on \d\d [A-Z][a-z]{2} \d{4}, in /);
    const reportFile = path.join(app.env.HOME,
      await desk.eval(`document.querySelector('#report-state .desk-notice-details').textContent`));
    const report = pdfText(reportFile);
    for (const shown of ['Gita Devi Sharma', '250', '300'])
      assert.ok(report.includes(shown), `"${shown}" is not in the report:\n${report}`);
    assert.ok(!report.includes('Sita Ram'), 'another doctor\'s booking is in the report');

    // The desk now prints a saved booking on the pad.
    await fill(desk, 'Booking slip', { 'After saving a booking': 'Print on the pad' });
    assert.strictEqual(await settled(desk, '#slip-state'), 'setting', await errorBar(desk));
    const config = JSON.parse(fs.readFileSync(path.join(app.env.APPDATA, 'Velmora', 'Hospital_config.json'), 'utf8'));
    assert.deepStrictEqual(config.desk, { after_save: 'pad' });

    // One booking by keys alone: find, new patient, the form field by field
    // in its Tab order, save.
    const keys = keyboard(desk);
    await keys.alt('f');
    await desk.waitFor(`document.activeElement === document.querySelector('${search}')`);
    await keys.alt('n');
    await desk.waitFor(`document.querySelector('${await byLabel(desk, 'Book a visit', 'PHID')}').value === '4'`);
    const typed = { "Patient's name": 'Arjun Mehta', "Father's name": 'Vikram Mehta', Age: '8',
      'Mobile number': '9000000044', Address: 'Hill Street', Doctor: 'Dr. Rao', Fee: '200', 'Paid by': 'c' };
    const seen = [];
    // Each Tab moves on by one control of the form: a few more presses than
    // it has controls are enough.
    for (let presses = 0; seen.length < Object.keys(typed).length; presses++) {
      assert.ok(presses < 30, `the Tab order did not reach every field: ${seen.join(', ')}`);
      const label = await keys.focusedLabel();
      if (label in typed && !seen.includes(label)) {
        await (label === 'Paid by' ? keys.letter(typed[label]) : keys.type(typed[label]));
        seen.push(label);
      }
      if (seen.length < Object.keys(typed).length) {
        assert.ok(label !== null, `the Tab order left the booking form after ${seen.join(', ')}`);
        await keys.key('Tab');
      }
    }
    assert.deepStrictEqual(seen, Object.keys(typed), 'the Tab order follows the form');
    await keys.alt('s');
    assert.strictEqual(await settled(desk, '#booking-state'), 'saved', await errorBar(desk));
    await desk.waitFor(`document.getElementById('pad-state')?.dataset.state === 'resolved'`);
    const pad = await printedText(t, printer, 3);
    for (const shown of ['Arjun Mehta', 'Hill Street', '9000000044'])
      assert.ok(pad.includes(shown), `"${shown}" is not on the pad:\n${pad}`);
    assert.deepStrictEqual(app.windows(SLIP_TITLE), [], 'a slip opened as well');
    await desk.waitFor(`document.activeElement === document.querySelector('${search}')`);
    const booked = await desk.eval('window.velmora.api.get_phid_info(4)');
    assert.deepStrictEqual([booked.name, booked.history[0].drname, booked.history[0].fee], ['Arjun Mehta', 'Dr. Rao', 200]);
    const day = await desk.eval('window.velmora.api.get_day_bookings(desk.today())');
    assert.strictEqual(day.find((b) => b.phid === 4).pay_mode, 'Cash');
  });
}
