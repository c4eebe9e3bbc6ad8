'use strict';
// The program takes no command-line arguments: neither Qt's own switches nor
// the web engine's change how it runs. (The environment the harness sets,
// such as the platform and the DevTools endpoint, still counts.)
const { test, assert } = require('./lib/harness');

const MAIN_TITLE = '^Velmora - Quick Visits Kinder Care - Quarnix$';

// The program started with `args`, signed in: its desk page.
async function deskWith(t, args) {
  const service = await t.service();
  const app = await t.program({ args });
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  return { service, app, desk };
}

test('the web engine\'s switches are not honoured: the same-origin rules hold', async (t) => {
  const { service, desk } = await deskWith(t, ['--webEngineArgs', '--disable-web-security']);
  // The stand-in service sends no CORS headers: the desk's own origin answers
  // a fetch, the foreign one may not be read.
  const fetched = (url) => desk.eval(`fetch(${JSON.stringify(url)}).then((r) => r.status, (e) => e.name)`);
  assert.strictEqual(await fetched('/probe.html'), 200);
  assert.strictEqual(await fetched(`${service.foreignOrigin}/probe.html`), 'TypeError');

  // A frame's document: the desk's own origin's is reachable, a foreign one's
  // is not.
  const cases = [
    { src: '/probe.html', seen: 'Velmora bridge probe' },
    { src: `${service.foreignOrigin}/probe.html`, seen: 'SecurityError' },
  ];
  let from = desk;
  for (const { src, seen } of cases) {
    const frame = await from.navigate(`${service.origin}/frame.html?src=${encodeURIComponent(src)}`);
    // The probe in the frame reports once it has loaded.
    await frame.waitFor(`document.getElementById('frame-result').textContent.startsWith('{')`);
    const title = await frame.eval(`(() => {
      try { return document.getElementById('frame-probe').contentWindow.document.title; } catch (e) { return e.name; }
    })()`);
    assert.strictEqual(title, seen, src);
    from = frame;
  }
});

test('Qt\'s switches are not honoured: the window is on the display, with the program\'s title', async (t) => {
  // Honoured, these would keep every window off the X display and give the
  // first one the title "Other".
  const app = await t.program({ args: ['-platform', 'offscreen', '-qwindowtitle', 'Other'] });
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitForBridge();
  await app.waitForWindow(MAIN_TITLE);
  assert.deepStrictEqual(app.windows('^Other$'), []);
});
