'use strict';
// Calls whose text is too long for the web channel: the program takes them
// from the page a slice at a time and reads each slice as it comes. What the
// program stores is what the page sent, whatever lies where one slice ends;
// a long answer comes back in pieces, and the page gets what was stored.
const { test, assert } = require('./lib/harness');

test('long calls made at once are stored whole, with pairs and Devanagari cut at the slices\' edges', async (t) => {
  const { login } = await t.loginPage();
  // Three names of about 1.6 million UTF-16 units, each shifted by one unit
  // against the one before, so that between them every slice edge falls
  // inside a surrogate pair and between the code units of Devanagari
  // clusters; each is booked in a turn of its own, so that all three texts
  // are being taken at the same time.
  const outcome = await login.eval(`(async () => {
    const api = window.velmora.api;
    const name = (shift) => 'a'.repeat(shift) + '\\u{1F600}'.repeat(300000) + 'क्षेत्र "\\\\ \\n'.repeat(80000) +
      '\\u{1F469}\\u200D\\u{1F4BB}'.repeat(50000) + 'END' + shift;
    const names = [0, 1, 2].map(name);
    const phids = [];
    for (let i = 0; i < names.length; i++) phids.push(await api.generate_phid() + i);
    const saved = names.map((n, i) => new Promise((resolve) => setTimeout(resolve, i)).then(() =>
      api.save_booking(phids[i], n, 'Father', 30, 'Female', '9876543210', '12 Lake Road', 300, 'New', 'Dr. Mehta')));
    const answers = await Promise.all(saved);
    const infos = await Promise.all(phids.map((p) => api.get_phid_info(p)));
    // All three in one answer, which comes back to the page in pieces cut
    // between the bytes of those same characters.
    const history = await api.get_history('0000-01-01', '9999-12-31', 'Dr. Mehta');
    return { answers, same: infos.map((info, i) => info.found === true && info.name === names[i]),
             history: history.map((row, i) => row.phid === phids[i] && row.name === names[i]),
             lengths: names.map((n) => n.length) };
  })()`);
  assert.deepStrictEqual(outcome.answers, [true, true, true]);
  assert.deepStrictEqual(outcome.same, [true, true, true]);
  assert.deepStrictEqual(outcome.history, [true, true, true]);
  assert.ok(outcome.lengths.every((n) => n > 3 * 524288), String(outcome.lengths));
});

test('a long call whose page goes away while it is taken leaves the program answering the next page', async (t) => {
  const service = await t.service();
  const { app, login } = await t.loginPage();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitForBridge();
  // The call is made and the page reloaded at once.
  await desk.eval(`(() => {
    window.leftBehind = true;
    window.velmora.api.save_booking(1, 'x'.repeat(8 * 1024 * 1024), 'F', 30, 'Male', '9876543210', 'A', 300, 'New', 'Dr');
    location.reload();
    return true;
  })()`);
  await desk.waitFor(`!window.leftBehind && typeof window.velmora?.api?.save_booking === 'function'`);
  const answer = await desk.eval(`window.velmora.api.save_booking(2, 'y'.repeat(2 * 1024 * 1024), 'F', 30, 'Male',
    '9876543210', 'A', 300, 'New', 'Dr').then((v) => v, (e) => 'rejected: ' + e.message)`);
  assert.strictEqual(answer, true);
  const info = await desk.eval(`window.velmora.api.get_phid_info(2).then((i) => i.found && i.name.length)`);
  assert.strictEqual(info, 2 * 1024 * 1024);
});
