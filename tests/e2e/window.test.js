'use strict';
// The main window's life: the close question, close_window from a page, and
// start-up failures that end the program before any window exists.
const fs = require('fs');
const path = require('path');
const { test, assert, waitFor, sleep } = require('./lib/harness');

const MAIN_TITLE = '^Velmora - Quick Visits Kinder Care - Quarnix$';
const QUESTION = '^Close Velmora$';

async function started(t, options) {
  const app = await t.program(options);
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  return { app, login, window: await app.waitForWindow(MAIN_TITLE) };
}

test('the main window has its title, size and minimum size', async (t) => {
  const { login } = await started(t);
  // The screen is 1920 by 1080: the window starts at 1870 by 980 and may not
  // be smaller than the screen, so it shows at the minimum size at once.
  const size = await login.eval('({ w: window.outerWidth, h: window.outerHeight })');
  assert.ok(size.w >= 1920 && size.h >= 1080, JSON.stringify(size));
});

test('closing the main window asks first; declining keeps it running, agreeing ends the program', async (t) => {
  const { app, login, window } = await started(t);
  const question = await app.requestCloseUntil(window, QUESTION);
  app.key(question, 'alt+n');  // No
  await waitFor('the question to go', () => app.windows(QUESTION).length === 0);
  await sleep(500);
  assert.ok(app.child.running, 'the program ended although the operator declined');
  assert.strictEqual(await login.eval('1 + 1'), 2);
  assert.deepStrictEqual(app.windows(MAIN_TITLE), [window]);

  const again = await app.requestCloseUntil(window, QUESTION);
  app.key(again, 'alt+y');  // Yes
  const status = await app.wait(15000);
  assert.deepStrictEqual(status, { code: 0, signal: null });
});

test('close_window from the page closes the main window without asking', async (t) => {
  const { app, login } = await started(t);
  login.eval('window.velmora.api.close_window()').catch(() => {});
  const status = await app.wait(15000);
  assert.deepStrictEqual(status, { code: 0, signal: null });
  assert.strictEqual(app.windows(QUESTION).length, 0);
});

// One line on standard error naming what failed, the same sentence in a
// message box before any window, and a failure status.
function assertStartupFailure(result, pattern) {
  assert.strictEqual(result.code, 1, `status ${result.code}`);
  assert.strictEqual(result.signal, null);
  const lines = result.stderr.split('\n').filter(Boolean);
  assert.strictEqual(lines.length, 1, `standard error:\n${result.stderr}`);
  assert.match(lines[0], pattern);
  if (result.windows) assert.deepStrictEqual(result.windows, [], 'windows beside the box');
}

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('a file where the storage folder belongs stops start-up with one line and a message box', async (t) => {
  const appdata = t.dir('appdata');
  fs.writeFileSync(path.join(appdata, 'Velmora'), 'not a folder');
  const result = await t.runFailedStart({ env: { APPDATA: appdata } });
  assertStartupFailure(result, new RegExp(`^velmora: .*${escaped(path.join(appdata, 'Velmora'))}`));
});

test('a storage folder that cannot be created stops start-up with one line and a message box', async (t) => {
  const blocker = path.join(t.dir('appdata'), 'file');
  fs.writeFileSync(blocker, '');
  const result = await t.runFailedStart({ env: { APPDATA: path.join(blocker, 'below') } });
  assertStartupFailure(result, /^velmora: cannot create the storage folder .*below\/Velmora: /);
});

test('a register settings file that cannot be used stops start-up; the sentence is noted in the status file', async (t) => {
  const appdata = t.dir('appdata');
  const storage = path.join(appdata, 'Velmora');
  fs.mkdirSync(storage, { mode: 0o700 });
  fs.writeFileSync(path.join(storage, 'Register.json'), '{"engine": "postgresql"');
  const result = await t.runFailedStart({ env: { APPDATA: appdata } });
  assertStartupFailure(result, /^velmora: .*Register\.json/);
  const sentence = result.stderr.trim().replace(/^velmora: /, '');
  const status = JSON.parse(fs.readFileSync(path.join(storage, 'Backups', 'status.json'), 'utf8'));
  assert.strictEqual(status.startup.problem, sentence);
  assert.match(status.startup.time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);

  // The next good start says the start-up is fine again.
  fs.rmSync(path.join(storage, 'Register.json'));
  const app = await t.program({ env: { APPDATA: appdata } });
  await app.page((p) => p.url === 'qrc:/velmora/login');
  await waitFor('the note to clear', () =>
    JSON.parse(fs.readFileSync(path.join(storage, 'Backups', 'status.json'), 'utf8')).startup.ok === true);
});

test('no display to show the window on stops start-up with one line', async (t) => {
  const result = await t.runProgramToEnd({ display: ':987654', env: { QT_QPA_PLATFORM: 'xcb' } });
  assertStartupFailure(result, /^velmora: cannot start the window system: /);
});
