'use strict';
// The end-to-end harness: an X display, the stand-in booking service and the
// real velmora program in a temporary home, driven over the DevTools protocol.
//
//   const h = require('./lib/harness');
//   await h.test('a known code opens the desk page', async (t) => {
//     const service = await t.service();            // stand-in booking service
//     const app = await t.program();                // velmora under Xvfb
//     const login = await app.page((p) => p.url.startsWith('qrc:'));
//     await login.type('#hospitalcode', 'DEMO');
//     await login.click('#loginBtn');
//     const desk = await app.page((p) => p.url.startsWith(service.origin));
//     ...
//   });
//
// Everything a test starts is stopped and its temporary folder removed when the
// test ends, also when it fails.
const { spawn, spawnSync, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { getJson, Page } = require('./cdp');

const SOURCE_DIR = process.env.VELMORA_SOURCE_DIR || path.resolve(__dirname, '../../..');
const BUILD_DIR = process.env.VELMORA_BUILD_DIR || path.join(SOURCE_DIR, 'build');
const PROGRAM = process.env.VELMORA_PROGRAM || path.join(BUILD_DIR, 'bin', 'velmora');
const SERVICE_PROGRAM = process.env.VELMORA_DEMO_SERVICE || path.join(BUILD_DIR, 'bin', 'velmora-demo-service');
// The program's build settings: where it signs in and which CA it trusts.
const SERVICE_ORIGIN = process.env.VELMORA_SERVICE_ORIGIN || 'https://127.0.0.1:8443';
const SERVICE_CA_FILE = process.env.VELMORA_SERVICE_CA_FILE || '';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it answers a truthy value; fails with `what` after `timeout` ms.
async function waitFor(what, fn, { timeout = 15000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (last error: ${last.message})` : ''}`);
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function portOf(origin) {
  const u = new URL(origin);
  return Number(u.port || (u.protocol === 'https:' ? 443 : 80));
}

// A child process whose output is kept, stopped at the end of the test.
class Child {
  constructor(name, cmd, args, options) {
    this.name = name;
    this.stdout = '';
    this.stderr = '';
    this.exited = new Promise((resolve) => {
      this.proc = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
      this.proc.stdout.setEncoding('utf8');
      this.proc.stderr.setEncoding('utf8');
      this.proc.stdout.on('data', (d) => (this.stdout += d));
      this.proc.stderr.on('data', (d) => (this.stderr += d));
      this.proc.on('error', (e) => {
        this.stderr += `\n[${name}: ${e.message}]`;
        resolve({ code: null, signal: null, error: e });
      });
      this.proc.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.exitStatus = null;
    this.exited.then((s) => (this.exitStatus = s));
  }
  get running() { return this.exitStatus === null; }
  // Waits for the process to end by itself; answers { code, signal }. The
  // timer goes with the wait, so that it keeps no script running.
  wait(timeout = 15000) {
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`${this.name} did not exit within ${timeout} ms`)), timeout);
    });
    return Promise.race([this.exited, late]).finally(() => clearTimeout(timer));
  }
  async stop() {
    if (!this.running) return;
    try { process.kill(-this.proc.pid, 'SIGTERM'); } catch (e) { try { this.proc.kill('SIGTERM'); } catch (_) {} }
    const r = await Promise.race([this.exited, sleep(3000).then(() => null)]);
    if (r === null) {
      try { process.kill(-this.proc.pid, 'SIGKILL'); } catch (e) { try { this.proc.kill('SIGKILL'); } catch (_) {} }
      await this.exited;
    }
  }
}

// Xvfb on a display of its own (-displayfd picks a free one).
async function startXvfb(t, { width = 1920, height = 1080 } = {}) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let errors = '';
  proc.stderr.on('data', (d) => (errors += d));
  const display = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
    setTimeout(() => reject(new Error(`Xvfb gave no display: ${errors}`)), 10000);
  });
  t.cleanup(async () => {
    try { process.kill(-proc.pid, 'SIGTERM'); } catch (_) {}
  });
  return { display, width, height };
}

function run(cmd, args, options = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

// The stand-in service's certificates (scripts/demo-ca.sh): server.pem and
// server.key issued by the CA the program was built to trust
// (VELMORA_SERVICE_CA_FILE), and an untrusted pair beside them. Made once in
// that CA's folder and reused; tests running at once take turns.
function certificates() {
  if (!SERVICE_CA_FILE) throw new Error('the program was built without VELMORA_SERVICE_CA_FILE: no CA to sign the service with');
  const dir = path.dirname(SERVICE_CA_FILE);
  fs.mkdirSync(dir, { recursive: true });
  run('flock', [path.join(dir, '.lock'), 'bash', path.join(SOURCE_DIR, 'scripts', 'demo-ca.sh'), '--untrusted', dir]);
  if (path.resolve(SERVICE_CA_FILE) !== path.resolve(dir, 'ca.pem'))
    throw new Error(`VELMORA_SERVICE_CA_FILE must name ca.pem of a folder made by scripts/demo-ca.sh: ${SERVICE_CA_FILE}`);
  return {
    trusted: { cert: path.join(dir, 'server.pem'), key: path.join(dir, 'server.key'), ca: SERVICE_CA_FILE },
    untrusted: { cert: path.join(dir, 'untrusted-server.pem'), key: path.join(dir, 'untrusted-server.key') },
  };
}

class Service {
  constructor(child, origin, foreignOrigin) {
    this.child = child;
    this.origin = origin;
    this.foreignOrigin = foreignOrigin;
  }
  // What the service printed on standard error so far (a line per sign-in).
  get log() { return this.child.stderr; }
  stop() { return this.child.stop(); }
}

// Starts the stand-in booking service at the origin the program signs in to,
// and a second, foreign origin on a free port. Options: { untrusted: true }
// (a certificate the program does not trust), { port }.
async function startService(t, options = {}) {
  const dir = t.dir('service');
  const certificate = options.untrusted ? certificates().untrusted : certificates().trusted;
  const port = options.port || portOf(SERVICE_ORIGIN);
  const foreignPort = await freePort();
  const args = ['--port', String(port), '--foreign-port', String(foreignPort), '--cert', certificate.cert, '--key', certificate.key];
  const child = new Child('velmora-demo-service', SERVICE_PROGRAM, args, { detached: true, cwd: dir });
  t.cleanup(() => child.stop());
  await waitFor('the stand-in service to listen', () => {
    if (!child.running) throw new Error(`the service ended: ${child.stderr}`);
    return /^listening on /m.test(child.stdout);
  });
  const origin = child.stdout.match(/^listening on (\S+)/m)[1];
  const foreign = child.stdout.match(/^foreign origin (\S+)/m);
  return new Service(child, origin, foreign ? foreign[1] : null);
}

class Program {
  constructor(child, t, env, debugPort) {
    this.child = child;
    this.t = t;
    this.env = env;
    this.debugPort = debugPort;
    this.pages = [];
  }

  get stderr() { return this.child.stderr; }

  // The DevTools targets of kind "page": { id, url, title, webSocketDebuggerUrl }.
  async targets() {
    const list = await getJson(this.debugPort, '/json/list');
    return list.filter((x) => x.type === 'page');
  }

  // Connects to the first page target for which `match(target)` holds, once
  // it exists (the program's first page when no test is given).
  async page(match = () => true, { timeout = 20000 } = {}) {
    const target = await waitFor('a matching page', async () => {
      if (!this.child.running) throw new Error(`the program ended: ${this.child.stderr.slice(-2000)}`);
      return (await this.targets()).find(match);
    }, { timeout });
    const cdp = await Page.connect(target);
    const page = new DeskPage(cdp, this);
    this.pages.push(page);
    await page.setUp();
    return page;
  }

  // The ids of the shown X windows whose title matches `name` (a regular
  // expression).
  windows(name) {
    const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', name], { env: this.env, encoding: 'utf8' });
    return r.stdout.split('\n').filter(Boolean);
  }

  waitForWindow(name, timeout = 15000) {
    return waitFor(`a window named ${name}`, () => this.windows(name)[0], { timeout });
  }

  // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
  requestClose(windowId) {
    run('/usr/bin/python3', [path.join(__dirname, 'close_window.py'), String(windowId)], { env: this.env });
  }

  // Asks the window to close as the operator would, again each second (a
  // request can reach a window that is not ready to take it yet), until it is
  // gone.
  async closeWindow(windowId, timeout = 15000) {
    return waitFor(`window ${windowId} to close`, () => {
      const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env: this.env, encoding: 'utf8' });
      if (!r.stdout.split('\n').includes(String(windowId))) return true;
      spawnSync('/usr/bin/python3', [path.join(__dirname, 'close_window.py'), String(windowId)], { env: this.env });
      return false;
    }, { timeout, interval: 1000 });
  }

  // Asks the window to close, again each second, until a window named
  // `answer` (a regular expression) shows, and answers that window's id.
  async requestCloseUntil(windowId, answer, timeout = 15000) {
    return waitFor(`a window named ${answer}`, () => {
      const shown = this.windows(answer)[0];
      if (shown) return shown;
      this.requestClose(windowId);
      return false;
    }, { timeout, interval: 1000 });
  }

  // Keys to a native window, e.g. key(id, 'Escape') or key(id, 'alt+n').
  // A key that closes its window makes the key's release fail (BadWindow);
  // that is no failure.
  key(windowId, ...keys) {
    const r = spawnSync('xdotool', ['key', '--window', String(windowId), ...keys], { env: this.env, encoding: 'utf8' });
    if (r.status !== 0 && !/BadWindow/.test(r.stderr)) throw new Error(`xdotool key ${keys.join(' ')}: ${r.stderr}`);
  }

  // Answers the open JavaScript dialog window (alert, confirm: OK) with a key.
  async answerDialog(key = 'Return') {
    const name = '^Javascript (Alert|Confirm|Prompt) - ';
    const id = await this.waitForWindow(name);
    await waitFor('the dialog to close', () => {
      if (!this.windows(name).includes(id)) return true;
      // The key's release may reach a window that is gone already.
      spawnSync('xdotool', ['key', '--window', String(id), key], { env: this.env });
      return false;
    }, { interval: 500 });
  }

  // A PNG of the whole screen.
  screenshot(file) {
    run('import', ['-window', 'root', file], { env: this.env });
    return file;
  }

  // Waits for the program to end by itself: { code, signal }.
  wait(timeout) { return this.child.wait(timeout); }
  stop() { return this.child.stop(); }
}

class DeskPage {
  constructor(cdp, program) {
    this.cdp = cdp;
    this.program = program;
    this.dialogs = [];
    this.console = [];
    this.autoDismiss = true;
  }

  async setUp() {
    // The web view shows JavaScript dialogs as native windows of its own
    // ("Javascript Alert - <url>"); DevTools reports them but cannot answer
    // them, so they are answered with the Return key.
    this.cdp.on('Page.javascriptDialogOpening', (d) => {
      this.dialogs.push({ type: d.type, message: d.message });
      if (this.autoDismiss) this.program.answerDialog().catch((e) => console.error(`dialog: ${e.message}`));
    });
    this.cdp.on('Runtime.consoleAPICalled', (e) => {
      this.console.push(e.args.map((a) => (a.value !== undefined ? a.value : a.description)).join(' '));
    });
    await this.cdp.send('Page.enable');
    await this.cdp.send('Runtime.enable');
  }

  get url() { return this.cdp.target.url; }
  send(method, params) { return this.cdp.send(method, params); }
  eval(expression) { return this.cdp.eval(expression); }
  close() { this.cdp.close(); }

  // Waits for `expression` to be truthy in the page and answers its value.
  waitFor(expression, options) {
    return waitFor(expression, () => this.eval(expression), options);
  }

  // Navigates this page's window to `address` and answers the page that
  // shows it, once its document is that address's own and fully loaded (the
  // target's address changes before the new document replaces the old one).
  async navigate(address, options) {
    await this.eval(`location.href = ${JSON.stringify(address)}`);
    const page = await this.program.page((p) => p.url === address, options);
    await page.waitFor(`location.href === ${JSON.stringify(address)} && document.readyState === 'complete'`, options);
    return page;
  }

  // Waits until the page's bridge is ready (the shim has connected).
  async waitForBridge(options) {
    await this.waitFor('window.velmora !== undefined', options);
    await this.eval(`new Promise((resolve) => {
      if (window.__velmoraReady || Object.keys(window.velmora.api).length) return resolve(true);
      window.addEventListener('velmoraready', () => resolve(true), { once: true });
      setTimeout(() => resolve(true), 3000);
    })`);
  }

  // Waits for `text` anywhere in the page's visible text.
  waitForText(text, options) {
    return this.waitFor(`document.body && document.body.innerText.includes(${JSON.stringify(text)})`, options);
  }

  // Focuses the element and types `text` as key events (after clearing it).
  async type(selector, text) {
    await this.waitFor(`!!document.querySelector(${JSON.stringify(selector)})`);
    await this.eval(`(() => { const e = document.querySelector(${JSON.stringify(selector)}); e.focus(); e.value = ''; })()`);
    if (text.length) await this.cdp.send('Input.insertText', { text });
  }

  // A named key (Enter, Escape, Tab) pressed and let go in the focused element.
  async pressKey(key) {
    const windowsVirtualKeyCode = { Enter: 13, Escape: 27, Tab: 9 }[key];
    for (const type of ['keyDown', 'keyUp'])
      await this.cdp.send('Input.dispatchKeyEvent', { type, key, code: key, windowsVirtualKeyCode });
  }

  // A real mouse click in the middle of the element.
  async click(selector) {
    const box = await this.waitFor(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return null;
      e.scrollIntoView({ block: 'center' });
      const r = e.getBoundingClientRect();
      return r.width && r.height ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
    })()`);
    for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased'])
      await this.cdp.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  }

  // Waits for a JavaScript dialog (alert/confirm) and answers it: { type, message }.
  waitForDialog(options) {
    return waitFor('a JavaScript dialog', () => this.dialogs.shift(), options);
  }

  async screenshot(file) {
    const r = await this.cdp.send('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(file, Buffer.from(r.data, 'base64'));
    return file;
  }
}

// Starts the real program: HOME, APPDATA and TMPDIR in the test's folder, the
// same for every program of a test (a second one works on the first's storage
// folder), its own X display unless one is given. What a program leaves in the
// temporary folder (the socket of later starts, which a killed program leaves
// behind) goes with the test's folder. Options: { env, display, cwd, args }.
async function startProgram(t, options = {}) {
  const home = t.dir('home');
  const display = options.display || (await startXvfb(t)).display;
  const debugPort = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    APPDATA: path.join(home, 'AppData'),
    DISPLAY: display,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    QT_QPA_PLATFORM: 'xcb',
    TMPDIR: t.dir('tmp'),
    XDG_RUNTIME_DIR: t.dir('runtime', 0o700),
    ...(options.env || {}),
  };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  const child = new Child('velmora', PROGRAM, options.args || [], { env, cwd: options.cwd || home, detached: true });
  t.cleanup(() => child.stop());
  const program = new Program(child, t, env, debugPort);
  t.lastProgram = program;
  return program;
}

// Runs the program to its end without a display of its own beyond Xvfb:
// answers { code, signal, stderr }.
async function runProgramToEnd(t, options = {}) {
  const program = await startProgram(t, options);
  const status = await program.wait(options.timeout || 20000);
  return { ...status, stderr: program.stderr, stdout: program.child.stdout };
}

// Runs a start that fails: the program shows its sentence in the message box
// "Velmora cannot start" before any window, and ends once the box is
// answered (with Return). Answers { code, signal, stderr, windows: the
// other windows shown while the box was }.
async function runFailedStart(t, options = {}) {
  const program = await startProgram(t, options);
  const name = '^Velmora cannot start$';
  const box = await program.waitForWindow(name, options.timeout || 20000);
  const windows = program.windows('.').filter((id) => id !== box);
  await waitFor('the box to close', () => {
    if (!program.windows(name).includes(box)) return true;
    spawnSync('xdotool', ['key', '--window', String(box), 'Return'], { env: program.env });
    return false;
  }, { interval: 500 });
  const status = await program.wait(15000);
  return { ...status, stderr: program.stderr, windows };
}

class TestContext {
  constructor(name) {
    this.name = name;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-e2e-'));
    this.cleanups = [];
  }
  // A folder inside the test's temporary folder.
  dir(name, mode) {
    const d = path.join(this.root, name);
    fs.mkdirSync(d, { recursive: true, mode });
    return d;
  }
  cleanup(fn) { this.cleanups.push(fn); }
  display(options) { return startXvfb(this, options); }
  service(options) { return startService(this, options); }
  program(options) { return startProgram(this, options); }
  runProgramToEnd(options) { return runProgramToEnd(this, options); }
  runFailedStart(options) { return runFailedStart(this, options); }
  // The program started on its login page, whose bridge is ready: { app, login }.
  async loginPage(options) {
    const app = await startProgram(this, options);
    const login = await app.page((p) => p.url === 'qrc:/velmora/login');
    await login.waitForBridge();
    return { app, login };
  }
  async finish() {
    for (const fn of this.cleanups.reverse()) {
      try { await fn(); } catch (e) { console.error(`cleanup: ${e.message}`); }
    }
    if (!process.env.VELMORA_E2E_KEEP) fs.rmSync(this.root, { recursive: true, force: true });
    else console.error(`kept ${this.root}`);
  }
}

// Runs the named cases of one test script one after another, each with a
// context of its own, and prints one line per case and a closing line. The
// process's exit status is non-zero when any case failed.
const cases = [];
function test(name, fn) { cases.push({ name, fn }); }

async function main() {
  const only = process.env.VELMORA_E2E_ONLY;
  let passed = 0;
  let failed = 0;
  for (const c of cases) {
    if (only && !c.name.includes(only)) continue;
    const t = new TestContext(c.name);
    current = t;
    const started = Date.now();
    try {
      await c.fn(t);
      passed++;
      console.log(`ok - ${c.name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`not ok - ${c.name}\n  ${(e.stack || String(e)).split('\n').join('\n  ')}`);
      if (t.lastProgram) console.log(`  program stderr:\n${t.lastProgram.stderr}`);
    } finally {
      await t.finish();
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}
// A script stopped from outside (a CTest time-out, Ctrl-C) still stops what
// its running case started.
let current = null;
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    const t = current;
    current = null;
    console.log(`stopped by ${signal}`);
    (t ? t.finish() : Promise.resolve()).finally(() => process.exit(1));
  });
}

// Starts the cases once the script has declared them.
setImmediate(() => main().catch((e) => { console.error(e); process.exitCode = 1; }));

const assert = require('assert');

module.exports = {
  test, assert, waitFor, sleep, freePort,
  SOURCE_DIR, BUILD_DIR, PROGRAM, SERVICE_ORIGIN, SERVICE_CA_FILE,
};
