'use strict';
// One running copy per storage folder: a second start brings the running
// copy's window forward and ends, two starts at once give one window, and a
// killed copy blocks no later start.
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { test, assert, waitFor } = require('./lib/harness');

const MAIN_TITLE = '^Velmora - Quick Visits Kinder Care - Quarnix$';
const SLIP_TITLE = '^Print Booking Slip$';
const QUESTION = '^Close Velmora$';
const isLogin = (p) => p.url === 'qrc:/velmora/login';
const X_WINDOWS = path.join(__dirname, 'lib', 'x_windows.py');

// Every program of a test works on this storage folder (see t.program).
const storageOf = (t) => path.join(t.dir('home'), 'AppData', 'Velmora');

async function started(t, options) {
  const app = await t.program(options);
  const login = await app.page(isLogin);
  await login.waitForBridge();
  return { app, login, window: await app.waitForWindow(MAIN_TITLE) };
}

// A later start on the display of `app`, run to its end.
const secondStart = (t, app) => t.runProgramToEnd({ display: app.env.DISPLAY, timeout: 15000 });

function assertEndedQuietly(result) {
  assert.deepStrictEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null }, result.stderr);
  assert.strictEqual(result.stderr, '');
}

function x(app, ...args) {
  const r = spawnSync('/usr/bin/python3', [X_WINDOWS, ...args], { env: app.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x_windows.py ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.split('\n').filter(Boolean);
}
const topmost = (app) => x(app, 'stacking').pop();
const focused = (app) =>
  spawnSync('xdotool', ['getwindowfocus', '-f'], { env: app.env, encoding: 'utf8' }).stdout.trim();

// Another client's window over the whole screen, with the keyboard's focus.
async function coverScreen(t, app) {
  const cover = spawn('xmessage', ['-geometry', '1920x1080+0+0', '-title', 'cover', 'cover'], {
    env: app.env, stdio: 'ignore', detached: true,
  });
  t.cleanup(() => { try { process.kill(-cover.pid, 'SIGKILL'); } catch (_) {} });
  const id = await waitFor('the covering window', () => app.windows('^cover$')[0]);
  await waitFor('the covering window on top', () => topmost(app) === id);
  await waitFor('the focus on the covering window', () => {
    spawnSync('xdotool', ['windowfocus', id], { env: app.env });
    return focused(app) === id;
  });
  return id;
}

// Iconifies the window as a window manager would, once the program knows.
async function iconify(app, page, window, title) {
  x(app, 'iconify', window);
  await waitFor('the window to be iconified', () => app.windows(title).length === 0);
  await page.waitFor(`document.visibilityState === 'hidden'`);
}

// Shown, on top and with the focus. (Without a window manager the X server
// moves the focus only for a request stamped later than the last change of
// focus: the program's last event, the iconifying, is.)
async function assertInFront(app, page, window, title) {
  await waitFor('the window to be shown again', () => app.windows(title).includes(window));
  assert.deepStrictEqual(app.windows(title), [window]);
  await page.waitFor(`document.visibilityState === 'visible'`);
  await waitFor('the window on top', () => topmost(app) === window);
  await waitFor('the window to have the focus', () => focused(app) === window);
}

// Names, sizes and times of the files in `dir`.
function listing(dir) {
  return Object.fromEntries(fs.readdirSync(dir).sort().map((name) => {
    const s = fs.statSync(path.join(dir, name));
    return [name, { size: s.size, mtime: s.mtimeMs }];
  }));
}

// A socket file in the programs' temporary folder (see t.program).
function socketLeft(t) {
  const tmp = t.dir('tmp');
  return fs.readdirSync(tmp).map((name) => path.join(tmp, name)).find((f) => fs.statSync(f).isSocket());
}

// A process that holds the storage folder's lock until it is stopped.
async function holdLock(t, storage) {
  fs.mkdirSync(storage, { recursive: true });
  const lock = path.join(storage, 'Velmora.lock');
  const holder = spawn('flock', ['--exclusive', lock, 'sleep', '600'], { stdio: 'ignore', detached: true });
  const release = () => { try { process.kill(-holder.pid, 'SIGKILL'); } catch (_) {} };
  t.cleanup(release);
  await waitFor('the lock to be held', () => spawnSync('flock', ['--nonblock', lock, 'true']).status === 1);
  return release;
}

test('a second start on the same storage folder brings the window forward and opens nothing', async (t) => {
  const { app, login, window } = await started(t);
  await coverScreen(t, app);
  await iconify(app, login, window, MAIN_TITLE);
  // The configuration and the store out of the way: a start that went on to
  // read them would make them anew.
  const storage = storageOf(t);
  for (const name of ['Hospital_config.json', 'Hospital_data_DB.db'])
    fs.renameSync(path.join(storage, name), path.join(t.dir('aside'), name));
  const before = listing(storage);

  assertEndedQuietly(await secondStart(t, app));
  assert.deepStrictEqual(listing(storage), before);
  await assertInFront(app, login, window, MAIN_TITLE);
  assert.ok(app.child.running);
});

test('a question the operator has to answer stays in front of the window brought forward', async (t) => {
  const { app, window } = await started(t);
  const question = await app.requestCloseUntil(window, QUESTION);
  await coverScreen(t, app);

  assertEndedQuietly(await secondStart(t, app));
  // (The focus stays where the test put it: see assertInFront.)
  const onTop = () => x(app, 'stacking').slice(-2).join();
  await waitFor('the window and its question on top', () => onTop() === [window, question].join());
  assert.deepStrictEqual(app.windows(MAIN_TITLE), [window]);
  assert.ok(app.child.running);
});

test('with the main window closed, a second start brings the open slip window forward', async (t) => {
  // No print dialog: the slip window stays as it opened.
  const storage = storageOf(t);
  fs.mkdirSync(storage, { recursive: true });
  fs.writeFileSync(path.join(storage, 'Hospital_config.json'), JSON.stringify({ hospital: { print_dialog: false } }));
  const { app, login } = await started(t);
  const opened = await login.eval(`window.velmora.api.open_slip({ p_name: 'Asha' }, {}).then(() => true)`);
  assert.strictEqual(opened, true);
  const slip = await app.page((p) => p.url.startsWith('velmora://'));
  const slipWindow = await app.waitForWindow(SLIP_TITLE);
  login.eval('window.velmora.api.close_window()').catch(() => {});
  await waitFor('the main window to close', () => app.windows(MAIN_TITLE).length === 0);
  await coverScreen(t, app);
  await iconify(app, slip, slipWindow, SLIP_TITLE);

  assertEndedQuietly(await secondStart(t, app));
  await assertInFront(app, slip, slipWindow, SLIP_TITLE);
  assert.deepStrictEqual(app.windows(MAIN_TITLE), []);
});

test('two starts at the same moment give one window', async (t) => {
  const { display } = await t.display();
  const both = await Promise.all([t.program({ display }), t.program({ display })]);
  const loser = await waitFor('one of them to end', () => both.find((p) => !p.child.running), { timeout: 30000 });
  const winner = both.find((p) => p !== loser);
  t.lastProgram = winner;
  assertEndedQuietly({ ...loser.child.exitStatus, stderr: loser.stderr });
  // The one left is the copy with the window and the page.
  await winner.page(isLogin);
  const window = await winner.waitForWindow(MAIN_TITLE);
  assert.deepStrictEqual(winner.windows(MAIN_TITLE), [window]);
  assert.ok(winner.child.running);
});

test('a copy killed outright blocks no later start', async (t) => {
  const killed = await started(t);
  process.kill(-killed.app.child.proc.pid, 'SIGKILL');
  await killed.app.wait();
  // It left its lock file and its socket behind.
  assert.ok(fs.existsSync(path.join(storageOf(t), 'Velmora.lock')));
  assert.ok(socketLeft(t));

  const { app, window } = await started(t, { display: killed.app.env.DISPLAY });
  // The new copy answers later starts itself.
  assertEndedQuietly(await secondStart(t, app));
  assert.deepStrictEqual(app.windows(MAIN_TITLE), [window]);
  assert.ok(app.child.running);
});

test('a start whose running copy ends while it waits starts in its place', async (t) => {
  // A copy that ran on the folder leaves its socket behind; in its place a
  // stand-in that holds the lock and takes requests without answering them.
  const killed = await started(t);
  process.kill(-killed.app.child.proc.pid, 'SIGKILL');
  await killed.app.wait();
  const socket = socketLeft(t);
  const release = await holdLock(t, storageOf(t));
  fs.unlinkSync(socket);
  const requests = [];
  const standIn = net.createServer((c) => requests.push(c));
  await new Promise((resolve) => standIn.listen(socket, resolve));
  t.cleanup(() => standIn.close());

  const app = await t.program({ display: killed.app.env.DISPLAY });
  await waitFor('the start to ask the running copy', () => requests.length > 0);
  release();
  standIn.close();
  for (const c of requests) c.destroy();
  // It takes the lock and starts up, and later starts reach it.
  await app.page(isLogin);
  const window = await app.waitForWindow(MAIN_TITLE);
  assertEndedQuietly(await secondStart(t, app));
  assert.deepStrictEqual(app.windows(MAIN_TITLE), [window]);
});

test('a start whose running copy never answers ends with one line and its message box, and opens nothing', async (t) => {
  const storage = storageOf(t);
  await holdLock(t, storage);
  const result = await t.runFailedStart({ timeout: 60000 });
  assert.deepStrictEqual(result.windows, []);
  assert.deepStrictEqual({ code: result.code, signal: result.signal }, { code: 1, signal: null });
  const lines = result.stderr.split('\n').filter(Boolean);
  assert.strictEqual(lines.length, 1, `standard error:\n${result.stderr}`);
  assert.match(lines[0], /^velmora: the program runs already on the storage folder .*Velmora but does not answer$/);
  // It never came to the configuration or the store.
  assert.deepStrictEqual(Object.keys(listing(storage)), ['Velmora.lock']);
});
