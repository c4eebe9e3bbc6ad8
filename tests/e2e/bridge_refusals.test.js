'use strict';
// Calls the bridge cannot run as they came still settle: a batch whose text
// cannot be read, arguments the bridge will not build, too few arguments.
// The four methods that never reject answer their own failure form.
const fs = require('fs');
const path = require('path');
const { test, assert } = require('./lib/harness');

// Each promise's outcome: { value } or { error }.
const SETTLE = `(promises) => Promise.allSettled(promises).then((all) => all.map((o) =>
  o.status === 'fulfilled' ? { value: o.value } : { error: o.reason instanceof Error ? o.reason.message : String(o.reason) }))`;

test('every call of a batch whose text cannot be read settles, and the next batch works', async (t) => {
  const { login } = await t.loginPage();
  // A page whose JSON.stringify writes text that is not JSON, short and long
  // (a long text is taken from the page in slices).
  for (const filler of [1, 600000]) {
    const outcomes = await login.eval(`(async () => {
      const api = window.velmora.api;
      const own = JSON.stringify;
      JSON.stringify = (v) => '[' + 'x'.repeat(${filler}) + ',';
      const calls = [api.generate_phid(), api.login('DEMO'), api.update_hospital_config({}),
                     api.download_excel([], 'all'), api.update_patient_details({})];
      JSON.stringify = own;
      return (${SETTLE})(calls);
    })()`);
    assert.deepStrictEqual(outcomes, [
      { error: "generate_phid: the call's text is not JSON" },
      { value: 'error' },
      { value: "Error: update_hospital_config: the call's text is not JSON" },
      { value: { status: 'error', message: "download_excel: the call's text is not JSON" } },
      { value: { status: 'error', message: "update_patient_details: the call's text is not JSON" } },
    ], `filler ${filler}`);
  }
  assert.strictEqual(typeof await login.eval('window.velmora.api.generate_phid()'), 'number');
});

test('calls the bridge refuses answer the never-rejecting methods\' failure form, and reject the others', async (t) => {
  const { login } = await t.loginPage();
  const outcomes = await login.eval(`(() => {
    const api = window.velmora.api;
    let deep = [];
    for (let i = 0; i < 70; i++) deep = [deep];
    return (${SETTLE})([api.login(), api.update_hospital_config({ hospital_name: deep }), api.download_excel(deep),
                        api.update_patient_details(), api.get_history(deep, '2025-01-01', 'all'), api.open_slip({})]);
  })()`);
  assert.deepStrictEqual(outcomes, [
    { value: 'error' },
    { value: "Error: update_hospital_config: the call's arguments nest deeper than 64 levels" },
    { value: { status: 'error', message: "download_excel: the call's arguments nest deeper than 64 levels" } },
    { value: { status: 'error', message: 'update_patient_details() takes 1 argument, 0 given' } },
    { error: "get_history: the call's arguments nest deeper than 64 levels" },
    { error: 'open_slip() takes 2 arguments, 1 given' },
  ]);
});

test('a name cut inside an emoji is saved with U+FFFD in place of the lone half', async (t) => {
  const { app, login } = await t.loginPage();
  const answer = await login.eval(`window.velmora.api.update_hospital_config(
    { hospital_name: 'Sunrise \\u{1F600}'.slice(0, -1), address: '\\uDE00 Road', mobile: '1' })`);
  assert.strictEqual(answer, 'Hospital details updated successfully');
  const file = fs.readFileSync(path.join(app.env.APPDATA, 'Velmora', 'Hospital_config.json'), 'utf8');
  assert.match(file, /"hospital_name": "Sunrise \\ufffd"/);
  assert.match(file, /"address": "\\ufffd Road"/);
});
