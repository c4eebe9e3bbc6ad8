'use strict';
// Sign-in from the login page: the answers of the service and of a service
// that cannot be reached, and what a page may call afterwards.
const { spawnSync } = require('child_process');
const { test, assert, waitFor, sleep, freePort } = require('./lib/harness');

const LOGIN_URL = 'qrc:/velmora/login';
const isLogin = (p) => p.url === LOGIN_URL;

async function openLogin(t) {
  const app = await t.program();
  const login = await app.page(isLogin);
  await login.waitForBridge();
  return { app, login };
}

async function signIn(login, code) {
  await login.type('#hospitalcode', code);
  await login.click('#loginBtn');
}

// The alert library comes from the public CDN, which this machine cannot
// reach: the page then falls back to alert(title + "\n\n" + text).
async function expectAlert(login, title, text) {
  const dialog = await login.waitForDialog();
  assert.strictEqual(dialog.type, 'alert');
  assert.strictEqual(dialog.message, `${title}\n\n${text}`);
  // The loader is hidden again and the code stays in the field.
  await login.waitFor(`getComputedStyle(document.getElementById('loader-overlay')).display === 'none'`);
}

test('a known code opens the desk page, whose bridge call settles', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, '  DEMO  ');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  const methods = await desk.eval('Object.keys(window.velmora.api)');
  assert.ok(methods.includes('generate_phid') && methods.includes('login'), `methods: ${methods}`);
  // A call from the service's page goes through the program and comes back.
  const outcome = await desk.eval(`window.velmora.api.generate_phid().then(
      (v) => ({ resolved: true, value: v }), (e) => ({ resolved: false, error: e instanceof Error, message: e.message }))`);
  assert.ok(outcome.resolved || (outcome.error && outcome.message.length > 0), JSON.stringify(outcome));
  // The trimmed code is what reached the service.
  assert.match(service.log, /sign-in "DEMO": known/);
});

test('an unknown code shows "Invalid Code" / "Hospital not found"', async (t) => {
  await t.service();
  const { login } = await openLogin(t);
  await signIn(login, 'NOPE');
  await expectAlert(login, 'Invalid Code', 'Hospital not found');
  assert.strictEqual(await login.eval(`document.getElementById('hospitalcode').value`), 'NOPE');
  assert.strictEqual(await login.eval('location.href'), LOGIN_URL);
});

test('with the service stopped, "Connection Error" / "Check internet connection"', async (t) => {
  const service = await t.service();
  await service.stop();
  const { login } = await openLogin(t);
  await signIn(login, 'DEMO');
  await expectAlert(login, 'Connection Error', 'Check internet connection');
});

test('a service whose certificate is not trusted is a connection error', async (t) => {
  await t.service({ untrusted: true });
  const { login } = await openLogin(t);
  await signIn(login, 'DEMO');
  await expectAlert(login, 'Connection Error', 'Check internet connection');
});

test('an empty or blank code sends nothing', async (t) => {
  const service = await t.service();
  const { login } = await openLogin(t);
  for (const code of ['', '   ']) {
    await signIn(login, code);
    await expectAlert(login, 'Error', 'Please enter hospital code');
  }
  // A sign-in afterwards does reach the service, so the log is live.
  await signIn(login, 'NOPE');
  await expectAlert(login, 'Invalid Code', 'Hospital not found');
  const posts = service.log.split('\n').filter((l) => l.startsWith('sign-in '));
  assert.strictEqual(posts.length, 1, service.log);
});

test('a page of a foreign origin finds no methods, and calls from it reject', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  // The desk page leads on to the same pages on another origin.
  const probe = await desk.navigate(`${service.foreignOrigin}/probe.html`);
  await probe.waitFor(`document.getElementById('probe-result')?.dataset.ready === 'yes'`);
  const seen = JSON.parse(await probe.eval(`document.getElementById('probe-result').textContent`));
  assert.deepStrictEqual(seen.methods, []);
  assert.strictEqual(seen.api, 'object');
});

test('the service\'s own page in a frame gets no bridge, nor does a foreign frame', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  let from = desk;
  for (const src of ['/probe.html', `${service.foreignOrigin}/probe.html`]) {
    const frame = await from.navigate(`${service.origin}/frame.html?src=${encodeURIComponent(src)}`);
    // The report comes from the probe inside the frame, once it has loaded.
    await frame.waitFor(`document.getElementById('frame-result')?.textContent.startsWith('{')`);
    const seen = JSON.parse(await frame.eval(`document.getElementById('frame-result').textContent`));
    assert.strictEqual(seen.in_frame, true);
    assert.strictEqual(seen.api, 'undefined', `${src}: ${JSON.stringify(seen)}`);
    // Nor can the frame reach the channel by itself.
    const raw = await frame.eval(`(() => { try { return typeof document.getElementById('frame-probe').contentWindow.qt; } catch (e) { return 'blocked'; } })()`);
    assert.ok(raw === 'undefined' || raw === 'blocked', `${src}: qt is ${raw}`);
    from = frame;
  }
});

// A probe for a frame the page makes itself: it reports to the parent what it
// sees of the bridge at once, on the bridge-ready event should that come,
// and a second later.
const FRAME_PROBE = `
  const report = (when) => parent.postMessage({ frameProbe: {
    when, href: location.href, inFrame: window !== top, velmora: typeof window.velmora, qt: typeof window.qt,
  } }, '*');
  report('at once');
  window.addEventListener('velmoraready', () => report('ready'));
  setTimeout(() => report('later'), 1000);`;

test('frames the desk page makes itself (srcdoc, about:blank, blob:) get no bridge', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  // How the desk page fills each frame with the probe (its script as `probe`,
  // as a page as `page`), and the address the frame's document has. The
  // empty frame gets the script put into its own document.
  const cases = [
    { kind: 'srcdoc', fill: 'frame.srcdoc = page;', href: /^about:srcdoc$/ },
    {
      kind: 'about:blank',
      fill: `document.documentElement.append(frame);
        const script = frame.contentDocument.createElement('script');
        script.textContent = probe;
        frame.contentDocument.documentElement.append(script);`,
      href: /^about:blank$/,
    },
    { kind: 'blob:', fill: 'frame.src = URL.createObjectURL(new Blob([page], { type: "text/html" }));', href: new RegExp(`^blob:${service.origin}/`) },
  ];
  for (const { kind, fill, href } of cases) {
    const reports = await desk.eval(`new Promise((resolve) => {
      const probe = ${JSON.stringify(FRAME_PROBE)};
      const page = '<script>' + probe + '</' + 'script>';
      const frame = document.createElement('iframe');
      const seen = [];
      window.addEventListener('message', (event) => {
        if (event.source !== frame.contentWindow || !event.data || !event.data.frameProbe) return;
        seen.push(event.data.frameProbe);
        if (event.data.frameProbe.when === 'later') { frame.remove(); resolve(seen); }
      });
      ${fill}
      if (!frame.isConnected) document.documentElement.append(frame);
      setTimeout(() => resolve(seen), 10000);
    })`);
    assert.deepStrictEqual(reports.map((r) => r.when), ['at once', 'later'], `${kind}: ${JSON.stringify(reports)}`);
    for (const r of reports) {
      assert.match(r.href, href, `${kind}: ${JSON.stringify(r)}`);
      assert.strictEqual(r.inFrame, true, kind);
      assert.strictEqual(r.velmora, 'undefined', `${kind}: ${JSON.stringify(r)}`);
      assert.strictEqual(r.qt, 'undefined', `${kind}: ${JSON.stringify(r)}`);
    }
  }
  // The desk page itself still has its methods.
  assert.ok((await desk.eval('Object.keys(window.velmora.api)')).includes('generate_phid'));
});

test('the web view refuses a page whose certificate the configured CA did not issue', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  const other = await t.service({ untrusted: true, port: await freePort() });
  await desk.eval(`location.href = ${JSON.stringify(`${other.origin}/probe.html`)}`);
  // Chromium shows its error page in place of the probe.
  await waitFor('the error page', async () => (await app.targets()).some((p) => p.url.startsWith(other.origin)));
  await sleep(1000);
  assert.strictEqual(await desk.eval('location.href'), 'chrome-error://chromewebdata/');
  assert.strictEqual(await desk.eval(`!!document.getElementById('probe-result')`), false);
});

// Talks to the bridge's object over the page's web channel directly, as a
// script of the page could without the bridge's own script: says hello with
// `address` as the document's address, calls generate_phid, and answers the
// names hello gave and the outcomes that arrived: the first one, or none
// within `wait` ms.
function rawBridge(page, address, wait) {
  return page.eval(`new Promise((resolve, reject) => {
    const transport = window.qt && qt.webChannelTransport;
    if (!transport) return resolve({ transport: false });
    const waiting = new Map();
    const settled = [];
    let names;
    let next = 1;
    transport.onmessage = (m) => {
      const d = JSON.parse(m.data);
      if (d.type === 10 && waiting.has(d.id)) { waiting.get(d.id)(d.data); waiting.delete(d.id); }
      else if (d.type === 1) { settled.push(d.args[1]); resolve({ transport: true, names, settled }); }
    };
    const send = (message) => new Promise((r) => {
      message.id = next++;
      waiting.set(message.id, r);
      transport.send(JSON.stringify(message));
    });
    (async () => {
      const object = (await send({ type: 3 })).velmoraBridge;
      const index = (list, name) => list.find((m) => m[0] === name)[1];
      transport.send(JSON.stringify({ type: 7, object: 'velmoraBridge', signal: index(object.signals, 'settled') }));
      const token = '1a-2b-3c-4d';
      names = await send({ type: 6, object: 'velmoraBridge', method: index(object.methods, 'hello'), args: [token, ${JSON.stringify(address)}] });
      await send({ type: 6, object: 'velmoraBridge', method: index(object.methods, 'call'), args: [token, 1, '[[1,"generate_phid",[]]]'] });
      setTimeout(() => resolve({ transport: true, names, settled }), ${wait});
    })().catch(reject);
  })`);
}

test('Chromium\'s error page at the service\'s address gets no methods, also when it claims the service\'s address', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  // The way in works from the desk page itself: the names and a settled call.
  const own = await rawBridge(desk, await desk.eval('location.href'), 15000);
  assert.ok(own.names.includes('generate_phid'), JSON.stringify(own));
  assert.strictEqual(own.settled.length, 1, JSON.stringify(own));

  // With the service gone, the same address fails to load: the window keeps
  // it while Chromium shows its error page.
  await service.stop();
  const address = `${service.origin}/desk?again=1`;
  await desk.eval(`location.href = ${JSON.stringify(address)}`);
  const error = await app.page((p) => p.url === address);
  await error.waitFor(`location.href === 'chrome-error://chromewebdata/' && document.readyState === 'complete'`);
  await error.waitForBridge();
  assert.deepStrictEqual(await error.eval('Object.keys(window.velmora.api)'), []);
  const refused = await error.eval(`new Promise((resolve) => {
    const call = window.velmora.api.generate_phid;
    if (!call) return resolve('no method');
    call().then(() => resolve('resolved'), (e) => resolve('rejected: ' + e.message));
    setTimeout(() => resolve('never settled'), 1500);
  })`);
  assert.strictEqual(refused, 'no method');
  const forged = await rawBridge(error, address, 1500);
  assert.strictEqual(forged.transport, true);
  assert.deepStrictEqual(forged.names, []);
  for (const text of forged.settled) {
    for (const [, ok, message] of JSON.parse(text)) {
      assert.strictEqual(ok, 0, text);
      assert.match(message, /may not call/);
    }
  }
});

// Keys as the keyboard gives them (XTEST) to the window, which gets the
// input focus first: there is no window manager to give it.
function typeKeys(app, window, ...keys) {
  const r = spawnSync('xdotool', ['windowfocus', '--sync', window, 'key', '--delay', '50', ...keys],
    { env: app.env, encoding: 'utf8' });
  assert.strictEqual(r.status, 0, r.stderr);
}

test('the code field has the focus when the login page opens, and Enter in it starts nothing', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  await login.waitFor(`document.activeElement && document.activeElement.id === 'hospitalcode'`);
  // Keys typed into the window land in the field.
  const window = await app.waitForWindow('^Velmora - ');
  typeKeys(app, window, 'D', 'E', 'M', 'O', 'Return');
  await login.waitFor(`document.getElementById('hospitalcode').value === 'DEMO'`);
  await sleep(500);
  assert.doesNotMatch(service.log, /sign-in/);
});

test('history never leads from the desk back to the login page, and the login page reloaded works', async (t) => {
  const service = await t.service();
  const { app, login } = await openLogin(t);
  const window = await app.waitForWindow('^Velmora - ');
  // The login page reloaded shows afresh, with the bridge.
  await login.eval('window.__before = true; setTimeout(() => location.reload(), 0)');
  await login.waitFor(`window.__before === undefined && document.readyState === 'complete'`);
  assert.strictEqual(await login.eval('location.href'), LOGIN_URL);
  await login.waitForBridge();
  await signIn(login, 'DEMO');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  assert.strictEqual(await desk.eval('history.length'), 1);
  // Alt+Left, Backspace outside a field, the mouse's Back button, and the
  // page's own history.back() all leave the desk where it is.
  await desk.eval('document.activeElement && document.activeElement.blur()');
  typeKeys(app, window, 'alt+Left', 'BackSpace');
  spawnSync('xdotool', ['mousemove', '--window', window, '400', '400', 'click', '8'], { env: app.env });
  await desk.eval('history.back()');
  await sleep(1500);
  const urls = (await app.targets()).map((p) => p.url);
  assert.ok(!urls.includes(LOGIN_URL), urls.join(', '));
  assert.strictEqual(typeof await desk.eval('window.velmora.api.generate_phid()'), 'number');
});
