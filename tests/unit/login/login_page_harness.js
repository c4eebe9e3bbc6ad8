// Runs the login page's script outside a browser, with a stand-in document,
// bridge and alert library, and prints what the page did as JSON.
//
//   node login_page_harness.js <page.html> <scenario.json>
//
// scenario: { field, bridge: "resolve" | "reject" | "throw" | "absent",
//             answer, sweetalert: true | false }
// output:   { login: [codes], alerts: [[kind, ...args, loaderAtAlert]],
//             location: null | text, loader: display of the overlay }
'use strict';
const fs = require('fs');
const vm = require('vm');

const [pagePath, scenarioPath] = process.argv.slice(2);
const page = fs.readFileSync(pagePath, 'utf8');
const scenario = JSON.parse(fs.readFileSync(scenarioPath, 'utf8'));

// The page's own inline script (the one without a src).
const inline = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
if (inline.length !== 1) throw new Error('expected one inline script, found ' + inline.length);

const out = { login: [], alerts: [], location: null, loader: '' };
const overlay = { style: { display: '' } };
const elements = {
  'hospitalcode': { value: scenario.field },
  'loader-overlay': overlay,
  'loginBtn': {},
};
const sandbox = {
  document: { getElementById: (id) => elements[id] || null },
  alert: (text) => out.alerts.push(['alert', text, overlay.style.display]),
  setTimeout,
  Promise,
};
if (scenario.sweetalert) {
  sandbox.sweetAlert = (...args) => out.alerts.push(['sweetAlert', ...args, overlay.style.display]);
}
const location = {};
Object.defineProperty(location, 'href', {
  get: () => out.location || 'about:srcdoc',
  set: (v) => { out.location = String(v); },
});
Object.defineProperty(sandbox, 'location', { get: () => location, set: (v) => { out.location = String(v); } });
sandbox.window = sandbox;
if (scenario.bridge !== 'absent') {
  sandbox.velmora = {
    api: {
      login(code) {
        out.login.push(code);
        out.loaderDuringLogin = overlay.style.display;
        if (scenario.bridge === 'throw') throw new Error('bridge broken');
        if (scenario.bridge === 'reject') return Promise.reject(new Error('login failed'));
        return Promise.resolve(scenario.answer);
      },
    },
  };
}

vm.createContext(sandbox);
vm.runInContext(inline[0], sandbox);
out.functions = ['userlogin', 'showLoader', 'hideLoader'].filter((f) => typeof sandbox[f] === 'function');
vm.runInContext('userlogin()', sandbox);
setTimeout(() => {
  out.loader = overlay.style.display;
  process.stdout.write(JSON.stringify(out));
}, 50);
