'use strict';
// Slip windows: opened from a page through open_slip, the document shown as
// given, the ready event without methods, the page's own close request and
// print dialog.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { test, assert, waitFor, sleep } = require('./lib/harness');

const SLIP_TITLE = '^Print Booking Slip$';
const isSlip = (p) => p.url.startsWith('velmora://');
// The build's VELMORA_SERVICE_WEB_ADDRESS (the default unless the test run says otherwise).
const WEB_ADDRESS = process.env.VELMORA_SERVICE_WEB_ADDRESS || 'www.velmora.example';

// The program with a hospital configuration of the test's own, signed in.
async function desk(t, { printDialog }) {
  const service = await t.service();
  const appdata = path.join(t.dir('home'), 'AppData');
  fs.mkdirSync(path.join(appdata, 'Velmora'), { recursive: true });
  fs.writeFileSync(path.join(appdata, 'Velmora', 'Hospital_config.json'), JSON.stringify({
    hospital: { hospital_name: 'Kinder Care', address: 'Main Road', mobile: '12345', phidcode: 'PHID: ', print_dialog: printDialog },
    layout: {},
  }, null, 4));
  const app = await t.program();
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const page = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await page.waitForBridge();
  return { app, page };
}

function openSlip(page, pinfo, drinfo = { degree: 'MBBS', specialization: 'Paediatrics' }) {
  return page.eval(`window.velmora.api.open_slip(${JSON.stringify(pinfo)}, ${JSON.stringify(drinfo)})
    .then((v) => ({ value: v }), (e) => ({ error: e.message }))`);
}

test('open_slip opens a window with the slip, the ready event and no methods', async (t) => {
  const { app, page } = await desk(t, { printDialog: false });
  assert.deepStrictEqual(await openSlip(page, { phid: 42, p_name: 'Asha <b>', bid: 7 }), { value: null });
  const slip = await app.page(isSlip);
  await slip.waitForText('Asha <b>');
  assert.ok((await slip.eval('document.body.innerText')).includes('PHID: 000042'));
  // The bridge is there, with no methods, and it said it is ready.
  await slip.waitForBridge();
  assert.deepStrictEqual(await slip.eval('Object.keys(window.velmora.api)'), []);
  // The window: its title and the first screen's size less 100 each way.
  const id = await app.waitForWindow(SLIP_TITLE);
  assert.deepStrictEqual(await slip.eval('({ w: window.innerWidth, h: window.innerHeight })'), { w: 1820, h: 980 });
  // The page's close request closes the window; the main window stays.
  await slip.eval('window.close(), true');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  assert.ok(!(await app.targets()).some(isSlip));
  assert.ok(app.child.running);
  assert.ok(id);
});

test('the slip shows the QR image of the service\'s web address, read from beside the program', async (t) => {
  const { app, page } = await desk(t, { printDialog: false });
  assert.deepStrictEqual(await openSlip(page, { p_name: 'Asha' }), { value: null });
  const slip = await app.page(isSlip);
  await slip.waitFor(`document.images.length === 1 && document.images[0].complete`);
  assert.ok((await slip.eval('document.images[0].naturalWidth')) > 0, 'the image is not broken');
  const src = await slip.eval('document.images[0].src');
  const prefix = 'data:image/png;base64,';
  assert.ok(src.startsWith(prefix) && src.length > prefix.length, src.slice(0, 60));
  const file = path.join(t.dir('qr'), 'slip-qr.png');
  fs.writeFileSync(file, Buffer.from(src.slice(prefix.length), 'base64'));
  const decoded = execFileSync('zbarimg', ['-q', '--raw', file], { encoding: 'utf8' }).trim();
  assert.strictEqual(decoded, WEB_ADDRESS);
});

test('a slip over 2 MB is shown whole', async (t) => {
  const { app, page } = await desk(t, { printDialog: false });
  const big = 'x'.repeat(3 * 1024 * 1024);
  assert.deepStrictEqual(await openSlip(page, { p_name: `${big}END` }), { value: null });
  const slip = await app.page(isSlip);
  // A document this size takes a while to parse on a busy machine; its text
  // is read without laying it out.
  await slip.waitFor(`document.readyState === 'complete' && document.body.textContent.includes('xEND')`, { timeout: 90000 });
});

test('two slips asked for at once open two windows', async (t) => {
  const { app, page } = await desk(t, { printDialog: false });
  const [a, b] = await Promise.all([openSlip(page, { p_name: 'First' }), openSlip(page, { p_name: 'Second' })]);
  assert.deepStrictEqual([a, b], [{ value: null }, { value: null }]);
  await waitFor('two slip windows', () => app.windows(SLIP_TITLE).length === 2);
  assert.strictEqual((await app.targets()).filter(isSlip).length, 2);
});

test('with the print dialog configured, it opens by itself; cancelling it closes the slip', async (t) => {
  const { app, page } = await desk(t, { printDialog: true });
  assert.deepStrictEqual(await openSlip(page, { p_name: 'Asha' }), { value: null });
  await app.page(isSlip);
  const dialog = await app.waitForWindow('^Print$');
  // The slip stays while the dialog is open, although its page asked to close.
  await sleep(500);
  assert.strictEqual(app.windows(SLIP_TITLE).length, 1);
  app.key(dialog, 'Escape');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  assert.ok(app.child.running);
});
