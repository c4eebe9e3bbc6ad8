'use strict';
// The main window's status bar and desk_status: the last backup of the run,
// and a failed one in red with its reason, also when its note cannot be
// written to the status file.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { test, assert, waitFor } = require('./lib/harness');

const MAIN_TITLE = '^Velmora - Quick Visits Kinder Care - Quarnix$';

async function deskStatus(t, options) {
  const app = await t.program(options);
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await app.waitForWindow(MAIN_TITLE);
  let state = null;
  await waitFor('the start-up backup to end', async () => {
    state = await login.eval('window.velmora.api.desk_status()');
    return state.backup !== null;
  });
  return { app, state };
}

// The colour of the status bar's left end: the bottom rows of the screen,
// where the window (at its minimum size, the whole screen) ends.
function statusBarColour(app, t) {
  const shot = app.screenshot(path.join(t.dir('shots'), 'screen.png'));
  return execFileSync('convert', [shot, '-crop', '1x1+2+1077', '-format', '%[hex:p{0,0}]', 'info:']).toString().trim();
}

test('the status bar tells the start-up backup', async (t) => {
  const { app, state } = await deskStatus(t);
  assert.match(state.line, /^Backed up today \d\d:\d\d, 0 bookings$/, JSON.stringify(state));
  assert.strictEqual(state.alert, false);
  assert.strictEqual(state.bookings_can_be_saved, true);
  assert.strictEqual(state.backup.ok, true);
  assert.strictEqual(statusBarColour(app, t).slice(0, 6).toUpperCase(), 'ECECEC');
});

test('a failed backup shows in red with its reason', async (t) => {
  // A file where the backups folder belongs: no copy and no status file.
  const storage = path.join(t.dir('home'), 'AppData', 'Velmora');
  fs.mkdirSync(storage, { recursive: true });
  fs.writeFileSync(path.join(storage, 'Backups'), 'not a folder');
  const { app, state } = await deskStatus(t);
  assert.match(state.line, /^Backup failed today \d\d:\d\d: cannot create the backups folder .*Backups/,
    JSON.stringify(state));
  assert.strictEqual(state.alert, true);
  assert.strictEqual(statusBarColour(app, t).slice(0, 6).toUpperCase(), 'B3261E');
});
