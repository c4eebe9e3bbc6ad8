// The desk page's framework. It waits until the program's page bridge is in
// place (the window event "velmoraready"), then loads the feature scripts
// listed by /desk/features.js in that order. Each feature calls
//
//   desk.register({ id, title, render(section, desk) { ... } })
//
// and builds its controls inside its own section (element id "feature-<id>").
// `desk` is the features' one way to the program and to the operator:
//   desk.call(method, ...args)  a Promise; runs window.velmora.api[method] and
//                               passes a rejection on (the feature tells it)
//   desk.say(el, state, text, { kind, details })
//                               the card's one notice area `el`: replaces its
//                               notice, sets its data-state; kind "ok" or
//                               "error" also goes to the status line
//   desk.explain(err, sentence) a failure as { text, details }: a plain sentence
//                               for the operator and the program's own words
//   desk.showError(errOrText, details), desk.showMessage(text)
//                               the status line at the window's foot (one
//                               notice at a time, until dismissed or replaced)
//   desk.booking                the patient info object of the last booking, or null
//   desk.setBooking(pinfo)      records a new booking and tells every listener
//   desk.onBooking(fn)          fn(pinfo) on each new booking
//   desk.onStored(fn)           fn() after each record the desk adds to the register
//   desk.stored()               tells those listeners
//   desk.describeBooking(pinfo, keys)  one line naming a booking by p_name and
//                               the other keys given, or null for no booking
//   desk.printSlip(pinfo), desk.padPrint(pinfo)
//                               set by the slip and pad features: print for any booking
//   desk.afterSave(pinfo)       set by the slip feature: the slip or the pad for
//                               a booking just saved, as the desk's setting says
//   desk.printOnPad(pinfo)      set by the pad feature: the pad print, told in its card
//   desk.hospital, desk.info    the signed-in hospital code and /desk/info.json
//   desk.offline                true on the program's own copy of the desk
//                               (velmora://desk/), shown when the booking
//                               service cannot be reached: no sign-in, no
//                               info.json, and a banner back to the login page
//   desk.methods()              the names of the program's methods this page sees
//   desk.formatDate(iso)        "2027-01-01" as the clinic writes it: "01 Jan 2027"
//   desk.parseDate(text)        { iso } for "01 Jan 2027" (or "1 january 2027"),
//                               "01/01/2027" (day/month/year) or "2027-01-01";
//                               { error } with a sentence for anything else
//   desk.dateField(input, iso)  makes a text field a date field in the clinic's
//                               form, starting at `iso` (or empty): rewritten
//                               on leaving it, Up/Down a day later/earlier, a
//                               sentence next to it for a date it cannot read.
//                               Answers { read(), set(iso) }: read() gives the
//                               date as "YYYY-MM-DD", or null once the sentence
//                               is shown
//   desk.focusSearch()          the cursor to the patient search (the start
//                               of every booking)
//   desk.formKeys(root, save, cancel)
//                               Enter in a field of `root` calls save(), Esc
//                               calls cancel(); Enter keeps its own meaning
//                               in a text area, on a button and while a
//                               field's suggestion list is being walked
//   desk.today()                today's local date as a booking's date
//   desk.doctors()              a Promise of the register's doctors as the
//                               desk offers them: active first, then the
//                               most recently booked, each with `fee` (its
//                               usual fee, else the fee it last charged)
//   desk.doctorsChanged()       tells the window event "deskdoctors" that the
//                               list may have changed (after a save, a booking)
//   desk.PAY_MODES              the payment modes every desk offers, as
//                               [stored value, label]; "Online" is the value
//                               the daily fee report counts as online
//   desk.openButton(button, pathOf, state)
//                               makes `button` open what pathOf() names with
//                               the system's viewer (open_document), telling
//                               the outcome in the notice area `state`
// Keys, shown on the buttons (SHORTCUTS): Alt+N new patient, Alt+F find,
// Alt+S save the booking, Alt+P print the slip, Alt+R reprint (the first
// "Print slip" of the patient found).
(function () {
  'use strict';

  // How long to wait for the bridge before loading the features without it,
  // so that a page opened outside the program still tells what is wrong.
  const BRIDGE_WAIT_MS = 5000;

  // How far back the bookings go that order the doctors' list.
  const RECENT_DAYS = 31;

  function isoDate(d) {
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  }

  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const MONTH_NAMES = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september',
    'october', 'november', 'december'];
  const DATE_EXAMPLE = '01 Jan 2027';

  function monthOf(name) {
    const n = name.toLowerCase();
    const i = MONTH_NAMES.findIndex((full) => full === n || full.slice(0, 3) === n);
    return i < 0 ? null : i + 1;
  }

  const registered = new Map();
  const bookingListeners = [];
  const storedListeners = [];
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

  // One notice at a time in the status line: a new one replaces the other.
  function showBar(name, text, details) {
    const b = bar(name);
    if (!b.box) return;
    b.text.replaceChildren(document.createTextNode(text));
    if (details) {
      const d = document.createElement('span');
      d.className = 'desk-bar-details';
      d.textContent = details;
      b.text.append(' ', d);
    }
    b.box.title = details ? text + '\n' + details : text;
    b.box.hidden = false;
    const other = bar(name === 'error' ? 'message' : 'error');
    if (other.box) other.box.hidden = true;
  }

  // What the register's own words mean for the operator. The program passes
  // SQLite's texts on as they are; the operator reads these sentences, and
  // the raw text stays beside them as details.
  const COLUMN_NAMES = {
    phid: 'The PHID',
    bdate: 'The booking date',
    p_name: "The patient's name",
    fathername: "The father's name",
    p_age: 'The age',
    gender: 'The gender',
    p_address: 'The address',
    p_mobile: 'The mobile number',
    drname: "The doctor's name",
    p_type: 'The booking type',
    conslt_fee: 'The fee',
  };

  function registerSentence(raw) {
    // A register shared by several desks is never split: while its server
    // does not answer, nothing is booked on this desk either.
    if (/shared register .*cannot be reached/.test(raw)) {
      return 'The shared register cannot be reached, so nothing is booked: check the network to the register\'s server and try again.';
    }
    if (/UNIQUE constraint failed: bookings\.phid, bookings\.bdate/.test(raw)) {
      return 'This patient already has a booking today.';
    }
    const missing = /NOT NULL constraint failed: bookings\.(\w+)/.exec(raw);
    if (missing) return (COLUMN_NAMES[missing[1]] || 'The ' + missing[1]) + ' is required.';
    // A doctor's name that would share a listed doctor's report file.
    const same = /^Same as (.+)$/.exec(raw);
    if (same) {
      return 'Same as ' + same[1] + ': the name typed is ' + same[1] + '\'s written another way, and both would write ' +
        'one report. Choose ' + same[1] + ', or give the new doctor a name of their own.';
    }
    if (/database is locked|database is busy/i.test(raw)) return 'The register is busy; try again in a moment.';
    if (/disk I\/O error|unable to open database|readonly database|database disk image is malformed/i.test(raw)) {
      return 'The register on this computer cannot be written.';
    }
    return null;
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
    offline: window.location.protocol === 'velmora:',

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

    // A rejection is passed on; the feature that called says what it means
    // in its own card.
    call(method, ...args) {
      return new Promise((resolve) => {
        const bridge = api();
        if (!bridge || typeof bridge[method] !== 'function') {
          throw new Error('The program offers no method "' + method + '" to this page');
        }
        resolve(bridge[method](...args));
      }).catch((err) => {
        console.error('desk:', method, messageOf(err));
        throw err;
      });
    },

    // `sentence` says what failed when the register's words do not.
    explain(err, sentence) {
      const raw = messageOf(err);
      return { text: registerSentence(raw) || sentence || raw, details: raw };
    },

    say(el, state, text, { kind = 'info', details = '' } = {}) {
      if (!el) return;
      let main = el.querySelector(':scope > .desk-notice-text');
      let small = el.querySelector(':scope > .desk-notice-details');
      if (!main) {
        el.replaceChildren();
        main = document.createElement('span');
        main.className = 'desk-notice-text';
        small = document.createElement('span');
        small.className = 'desk-notice-details';
        el.append(main, small);
        el.classList.add('desk-notice');
      }
      main.textContent = text;
      small.textContent = details;
      small.hidden = !details;
      el.title = details ? text + '\n' + details : text;
      el.dataset.state = state;
      el.dataset.kind = kind;
      const card = el.closest('.desk-feature');
      const title = card ? card.querySelector(':scope > h2').textContent + ': ' : '';
      if (kind === 'error') desk.showError(title + text, details);
      else if (kind === 'ok') desk.showMessage(title + text, details);
    },

    showError(errOrText, details) {
      if (errOrText && typeof errOrText === 'object') shownErrors.add(errOrText);
      const text = messageOf(errOrText);
      console.error('desk:', text, details || '');
      showBar('error', text, details);
    },

    showMessage(text, details) {
      showBar('message', messageOf(text), details);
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

    onStored(fn) {
      if (typeof fn !== 'function') throw new TypeError('onStored needs a function');
      storedListeners.push(fn);
    },

    stored() {
      for (const fn of storedListeners.slice()) {
        try {
          const r = fn();
          if (r && typeof r.then === 'function') r.then(null, (err) => desk.showError(err));
        } catch (err) {
          desk.showError(err);
        }
      }
    },

    // Puts the cursor in the patient search, where each booking starts.
    focusSearch() {
      const search = document.getElementById('patient-find-name');
      if (search) {
        search.focus();
        search.select();
      }
    },

    // A form worked by keys: Enter in any of its fields saves, as its save
    // button does, and Esc cancels. A list that is open takes its own keys
    // before the page sees them; a suggestion list walked with the arrow
    // keys is left to take the Enter that picks a suggestion.
    formKeys(root, save, cancel) {
      let walking = null;
      root.addEventListener('input', (e) => { if (e.target === walking) walking = null; });
      root.addEventListener('keydown', (e) => {
        if (e.defaultPrevented || e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
        const el = e.target;
        const inField = el.tagName === 'SELECT' || (el.tagName === 'INPUT' &&
          !['button', 'submit', 'reset', 'file'].includes(el.type));
        if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && el.tagName === 'INPUT' && el.list) {
          walking = el;
        } else if (e.key === 'Enter' && inField && !e.shiftKey) {
          e.preventDefault();
          if (walking === el) {
            walking = null;
            return;
          }
          save();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          walking = null;
          cancel();
        }
      });
    },

    today() {
      return isoDate(new Date());
    },

    PAY_MODES: [['Cash', 'Cash'], ['Online', 'UPI/Online'], ['Card', 'Card']],

    async doctors() {
      const list = await desk.call('get_doctors');
      // The last month's bookings tell which doctor booked last and the fee
      // each last charged.
      const since = new Date();
      since.setDate(since.getDate() - RECENT_DAYS);
      let rows = [];
      try {
        const answer = await desk.call('get_history', isoDate(since), desk.today(), 'all');
        if (Array.isArray(answer)) rows = answer;
      } catch (err) {
        // Without them, the list goes by name and the usual fees alone.
      }
      const last = new Map();
      rows.forEach((row, i) => {
        const name = row && typeof row.drname === 'string' ? row.drname : '';
        const seen = last.get(name);
        if (!seen || String(row.date) >= seen.date) last.set(name, { date: String(row.date), at: i, fee: row.fee });
      });
      const doctors = (Array.isArray(list) ? list : []).map((d) => {
        const seen = last.get(d.name);
        const usual = d.usual_fee === null || d.usual_fee === undefined ? null : d.usual_fee;
        return Object.assign({}, d, {
          fee: usual !== null ? usual : (seen && /^\s*\d+\s*$/.test(String(seen.fee)) ? Number(seen.fee) : null),
          lastBooked: seen ? seen.date + '#' + String(seen.at).padStart(9, '0') : '',
        });
      });
      doctors.sort((a, b) => (b.active - a.active) || (a.lastBooked < b.lastBooked ? 1 : a.lastBooked > b.lastBooked ? -1 : 0) ||
        a.name.localeCompare(b.name));
      return doctors;
    },

    doctorsChanged() {
      window.dispatchEvent(new CustomEvent('deskdoctors'));
    },

    openButton(button, pathOf, state) {
      button.addEventListener('click', async () => {
        const file = pathOf();
        if (!file) return;
        try {
          const answer = await desk.call('open_document', file);
          if (answer && answer.status === 'success') {
            desk.say(state, 'opened', 'Opened with the system\'s viewer:', { kind: 'ok', details: answer.file });
            return;
          }
          throw new Error(answer && answer.message ? answer.message : 'no answer');
        } catch (err) {
          const why = desk.explain(err, 'The file could not be opened: this computer has no program for it, or it has been moved.');
          desk.say(state, 'rejected', why.text, { kind: 'error', details: why.details });
        }
      });
    },

    // The clinic's one date form on screen, whatever the system's locale:
    // "2027-01-01" as "01 Jan 2027"; other text as it is.
    formatDate(value) {
      const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value === undefined || value === null ? '' : String(value));
      if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return value === undefined || value === null ? '' : String(value);
      return m[3] + ' ' + MONTHS[Number(m[2]) - 1] + ' ' + m[1];
    },

    // The forms a receptionist types, never the system locale's: the day
    // always comes before the month.
    parseDate(text) {
      const s = (text === undefined || text === null ? '' : String(text)).trim();
      if (s === '') return { error: 'Write the date, for example ' + DATE_EXAMPLE + '.' };
      let y, m, d, r;
      if ((r = /^(\d{1,2})[\s-]+([A-Za-z]+)\.?[\s,-]+(\d{4})$/.exec(s))) [d, m, y] = [Number(r[1]), monthOf(r[2]), Number(r[3])];
      else if ((r = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(s))) [d, m, y] = r.slice(1).map(Number);
      else if ((r = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s))) [y, m, d] = r.slice(1).map(Number);
      else return { error: '"' + s + '" is not a date: write it as ' + DATE_EXAMPLE + '.' };
      if (m === null) return { error: '"' + r[2] + '" is not a month: write the date as ' + DATE_EXAMPLE + '.' };
      const day = new Date(y, m - 1, d);
      if (y < 1000 || day.getFullYear() !== y || day.getMonth() !== m - 1 || day.getDate() !== d) {
        return { error: 'There is no such day as ' + s + '.' };
      }
      return { iso: isoDate(day) };
    },

    dateField(input, iso) {
      input.type = 'text';
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.placeholder = DATE_EXAMPLE;
      input.classList.add('desk-date');
      const note = document.createElement('div');
      note.className = 'desk-date-note';
      note.id = input.id + '-note';
      note.setAttribute('role', 'alert');
      note.hidden = true;
      input.after(note);
      input.setAttribute('aria-describedby', note.id);

      function tell(sentence) {
        note.textContent = sentence || '';
        note.hidden = !sentence;
        if (sentence) input.setAttribute('aria-invalid', 'true');
        else input.removeAttribute('aria-invalid');
      }
      function set(value) {
        input.value = value ? desk.formatDate(value) : '';
        tell('');
      }
      function read() {
        const date = desk.parseDate(input.value);
        if (date.error) {
          tell(date.error);
          return null;
        }
        set(date.iso);
        return date.iso;
      }
      input.addEventListener('blur', read);
      input.addEventListener('input', () => tell(''));
      input.addEventListener('keydown', (e) => {
        if ((e.key !== 'ArrowUp' && e.key !== 'ArrowDown') || e.altKey || e.ctrlKey || e.metaKey) return;
        const date = desk.parseDate(input.value);
        if (date.error) return;
        e.preventDefault();
        const [y, m, d] = date.iso.split('-').map(Number);
        set(isoDate(new Date(y, m - 1, d + (e.key === 'ArrowUp' ? 1 : -1))));
      });
      set(iso);
      return { read, set };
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

  // Scripts, not fetch: the program's own scheme serves no fetch requests.
  function loadScript(src, what) {
    return new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = () => resolve(true);
      s.onerror = () => {
        desk.showError(what + ' could not be loaded');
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

    if (!desk.offline) {
      try {
        desk.info = await fetchJson('/desk/info.json?hospital=' + encodeURIComponent(desk.hospital));
      } catch (err) {
        desk.showError(err);
      }
    }
    const name = document.getElementById('desk-hospital-name');
    if (name) name.textContent = desk.info && desk.info.name ? desk.info.name : '';

    // /desk/features.js sets window.deskFeatureNames: the feature scripts in order.
    await loadScript('/desk/features.js', 'The list of desk features');
    const names = Array.isArray(window.deskFeatureNames) ? window.deskFeatureNames : [];
    const waiting = document.getElementById('desk-waiting');
    if (waiting) waiting.remove();
    for (const n of names) await loadScript('/features/' + encodeURIComponent(n), 'The desk feature ' + n);
    if (registered.size === 0) {
      const p = document.createElement('p');
      p.className = 'desk-waiting';
      p.textContent = 'No desk features are installed.';
      main.appendChild(p);
    }
    main.dataset.state = 'ready';
    for (const [key, id] of Object.entries(SHORTCUTS)) {
      const el = document.querySelector(id);
      if (el) el.dataset.key = 'Alt+' + key.toUpperCase();
    }
    desk.focusSearch();
  }

  // The desk's keys: Alt and a letter, as the buttons show them.
  const SHORTCUTS = {
    n: '#patient-new',
    f: '#patient-find-name',
    s: '#booking-save',
    p: '#slip-print',
    r: '#patient-history .patient-reprint-slip',
  };
  window.addEventListener('keydown', (e) => {
    if (!e.altKey || e.ctrlKey || e.metaKey) return;
    const id = SHORTCUTS[e.key.toLowerCase()];
    const el = id && document.querySelector(id);
    if (!el) return;
    e.preventDefault();
    if (el.tagName === 'INPUT') desk.focusSearch();
    else if (!el.disabled) el.click();
  });

  window.addEventListener('velmoraready', () => start(true));

  domReady.then(() => {
    const signedIn = document.getElementById('desk-signed-in');
    signedIn.textContent = desk.offline ? 'Working offline' : 'Signed in: ' + (desk.hospital || '(no hospital)');
    // The program's own desk: the program opens a fresh login page for the
    // address velmora://desk/login.
    document.getElementById('desk-offline').hidden = !desk.offline;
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
