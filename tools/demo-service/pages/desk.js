// The desk page's framework. It waits until the program's page bridge is in
// place (the window event "velmoraready"), then loads the feature scripts
// listed by /desk/features.json in that order. Each feature calls
//
//   desk.register({ id, title, render(section, desk) { ... } })
//
// and builds its controls inside its own section (element id "feature-<id>").
// `desk` is the features' one way to the program and to the operator:
//   desk.call(method, ...args)  a Promise; runs window.velmora.api[method],
//                               shows a rejection in the error bar and rethrows it
//   desk.showError(errOrText)   the error bar (stays until dismissed or replaced)
//   desk.showMessage(text)      the message bar
//   desk.booking                the patient info object of the last booking, or null
//   desk.setBooking(pinfo)      records a new booking and tells every listener
//   desk.onBooking(fn)          fn(pinfo) on each new booking
//   desk.describeBooking(pinfo, keys)  one line naming a booking by p_name and
//                               the other keys given, or null for no booking
//   desk.hospital, desk.info    the signed-in hospital code and /desk/info.json
//   desk.methods()              the names of the program's methods this page sees
(function () {
  'use strict';

  // How long to wait for the bridge before loading the features without it,
  // so that a page opened outside the program still tells what is wrong.
  const BRIDGE_WAIT_MS = 5000;

  const registered = new Map();
  const bookingListeners = [];
  const shownErrors = new WeakSet();
  let booking = null;

  function messageOf(err) {
    if (err === null || err === undefined) return 'Unknown error';
    if (typeof err === 'string') return err;
    if (typeof err.message === 'string' && err.message !== '') return err.message;
    try {
      const text = JSON.stringify(err);
      if (text && text !== '{}') return text;
    } catch (e) {
      // fall through to String()
    }
    return String(err);
  }

  function bar(name) {
    return {
      box: document.getElementById('desk-' + name),
      text: document.getElementById('desk-' + name + '-text'),
    };
  }

  function showBar(name, text) {
    const b = bar(name);
    if (!b.box) return;
    b.text.textContent = text;
    b.box.hidden = false;
  }

  function api() {
    return window.velmora && window.velmora.api ? window.velmora.api : null;
  }

  // The bridge's methods that this page sees (none on a page the program
  // does not serve, and none before the bridge is in place).
  function methodNames() {
    const bridge = api();
    if (!bridge) return [];
    return Object.keys(bridge).filter((k) => typeof bridge[k] === 'function');
  }

  const desk = {
    hospital: new URLSearchParams(window.location.search).get('hospital') || '',
    info: {},

    // Names of the program's methods offered to this page.
    methods: methodNames,

    register(feature) {
      try {
        if (!feature || typeof feature !== 'object') throw new Error('a feature must be an object');
        const id = feature.id;
        if (typeof id !== 'string' || !/^[A-Za-z0-9_-]+$/.test(id)) {
          throw new Error('a feature needs an id of letters, digits, "-" or "_"');
        }
        if (registered.has(id)) throw new Error('the feature "' + id + '" is registered twice');
        if (typeof feature.render !== 'function') throw new Error('the feature "' + id + '" has no render function');
        registered.set(id, feature);

        const section = document.createElement('section');
        section.id = 'feature-' + id;
        section.className = 'desk-feature';
        const heading = document.createElement('h2');
        heading.textContent = feature.title || id;
        section.appendChild(heading);
        const body = document.createElement('div');
        body.className = 'desk-feature-body';
        section.appendChild(body);
        document.getElementById('desk-features').appendChild(section);

        const rendered = feature.render(body, desk);
        if (rendered && typeof rendered.then === 'function') {
          rendered.then(null, (err) => desk.showError(err));
        }
      } catch (err) {
        desk.showError(err);
      }
    },

    call(method, ...args) {
      return new Promise((resolve) => {
        const bridge = api();
        if (!bridge || typeof bridge[method] !== 'function') {
          throw new Error('The program offers no method "' + method + '" to this page');
        }
        resolve(bridge[method](...args));
      }).catch((err) => {
        desk.showError(err);
        throw err;
      });
    },

    showError(errOrText) {
      if (errOrText && typeof errOrText === 'object') shownErrors.add(errOrText);
      const text = messageOf(errOrText);
      console.error('desk:', text);
      showBar('error', text);
    },

    showMessage(text) {
      showBar('message', messageOf(text));
    },

    get booking() {
      return booking;
    },

    setBooking(pinfo) {
      booking = pinfo === undefined ? null : pinfo;
      for (const fn of bookingListeners.slice()) {
        try {
          const r = fn(booking);
          if (r && typeof r.then === 'function') r.then(null, (err) => desk.showError(err));
        } catch (err) {
          desk.showError(err);
        }
      }
    },

    onBooking(fn) {
      if (typeof fn !== 'function') throw new TypeError('onBooking needs a function');
      bookingListeners.push(fn);
    },

    describeBooking(pinfo, keys = { phid: 'PHID ', drname: '' }) {
      if (!pinfo || typeof pinfo !== 'object') return null;
      const text = (v) => (v === undefined || v === null ? '' : String(v));
      const parts = [text(pinfo.p_name) || '(no name)'];
      for (const [key, label] of Object.entries(keys)) if (text(pinfo[key])) parts.push(label + text(pinfo[key]));
      return 'Last booking: ' + parts.join(' \u00b7 ');
    },
  };
  window.desk = desk;

  // Uncaught failures of the features reach the operator too, once.
  window.addEventListener('error', (event) => {
    if (event.error && shownErrors.has(event.error)) return;
    desk.showError(event.error || event.message);
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    if (reason && typeof reason === 'object' && shownErrors.has(reason)) return;
    desk.showError(reason);
  });

  const domReady = new Promise((resolve) => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
    else resolve();
  });

  async function fetchJson(url) {
    const res = await fetch(url, { cache: 'no-store' });
    if (!res.ok) throw new Error(url + ' answered ' + res.status);
    return res.json();
  }

  function loadScript(name) {
    return new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = '/features/' + encodeURIComponent(name);
      s.onload = () => resolve(true);
      s.onerror = () => {
        desk.showError('The desk feature ' + name + ' could not be loaded');
        resolve(false);
      };
      document.head.appendChild(s);
    });
  }

  async function start(withBridge) {
    await domReady;
    const main = document.getElementById('desk-features');
    if (main.dataset.state !== 'waiting') return;
    main.dataset.state = 'loading';
    if (!withBridge) {
      desk.showError('The program\'s page bridge did not answer: the desk cannot reach the program from this page.');
    }

    try {
      desk.info = await fetchJson('/desk/info.json?hospital=' + encodeURIComponent(desk.hospital));
    } catch (err) {
      desk.showError(err);
    }
    const name = document.getElementById('desk-hospital-name');
    if (name) name.textContent = desk.info && desk.info.name ? desk.info.name : '';

    let names = [];
    try {
      names = await fetchJson('/desk/features.json');
    } catch (err) {
      desk.showError(err);
    }
    const waiting = document.getElementById('desk-waiting');
    if (waiting) waiting.remove();
    for (const n of names) await loadScript(n);
    if (registered.size === 0) {
      const p = document.createElement('p');
      p.className = 'desk-waiting';
      p.textContent = 'No desk features are installed.';
      main.appendChild(p);
    }
    main.dataset.state = 'ready';
  }

  window.addEventListener('velmoraready', () => start(true));

  domReady.then(() => {
    const signedIn = document.getElementById('desk-signed-in');
    signedIn.textContent = 'Signed in: ' + (desk.hospital || '(no hospital)');
    for (const name of ['error', 'message']) {
      const close = document.getElementById('desk-' + name + '-close');
      if (close) close.addEventListener('click', () => { bar(name).box.hidden = true; });
    }
    // The bridge may have been in place before this script ran.
    if (methodNames().length > 0) {
      start(true);
    } else {
      setTimeout(() => start(methodNames().length > 0), BRIDGE_WAIT_MS);
    }
  });
})();
