'use strict';
// Makes docs/login.png: the login page as the program shows it on a
// 1920x1080 screen (run with run.sh, like a test script).
const path = require('path');
const { test, sleep, SOURCE_DIR } = require('./lib/harness');

test('screenshot of the login page', async (t) => {
  const app = await t.program();
  const login = await app.page((p) => p.url === 'qrc:/velmora/login');
  await login.waitFor(`document.readyState === 'complete'`);
  await sleep(1500);  // the web fonts and the first paint
  app.screenshot(path.join(SOURCE_DIR, 'docs', 'login.png'));
});
