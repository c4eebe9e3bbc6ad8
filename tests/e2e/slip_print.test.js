'use strict';
// resource: cups
// The booking slip window opened from the desk page: its size and content, the
// print dialog that the slip's script opens by itself, the job on the default
// printer on that printer's own paper or the one picked in the dialog, printed
// as text rather than as a picture of the page, and a window that waits for
// its job before it closes.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { test, assert, waitFor, sleep } = require('./lib/harness');
const { pdfPrinter } = require('./lib/printer');

const SLIP_TITLE = '^Print Booking Slip$';
const DIALOG_TITLE = '^Print$';  // Qt's print dialog
const MAIN_TITLE = '^Velmora - Quick Visits Kinder Care - Quarnix$';
const isSlip = (p) => p.url.startsWith('velmora:');

const PINFO = {
  phid: 42, bid: 7, p_name: 'Asha Patil', p_age: 6, gender: 'Female', p_mob_nu: '9822012345',
  drname: 'Dr. R. Kulkarni', p_type: 'New', conslt_fee: 500,
};

// The program with `hospital` over the default hospital settings and a QR
// image in its working folder (ImageMagick arguments that make it), signed
// in at the stand-in service.
async function deskWith(t, hospital, qr = ['-size', '120x120', 'pattern:checkerboard']) {
  const service = await t.service();
  const home = t.dir('home');
  const storage = t.dir('home/AppData/Velmora');
  const config = {
    layout: {
      positions: { p_name: [100, 100], p_address: [100, 150], p_age: [100, 200], p_mob_nu: [100, 250], phid: [100, 50] },
      font_size: 20,
    },
    hospital: {
      hospital_name: 'Demo Hospital', address: '1 Demo Street, Demo Town 100001',
      mobile: '+91 9000000000, +91 9000000000', print_dialog: true, phidcode: 'PHID: ', ...hospital,
    },
  };
  fs.writeFileSync(path.join(storage, 'Hospital_config.json'), JSON.stringify(config, null, 4));
  execFileSync('convert', [...qr, path.join(home, 'live-track-qr-code.png')]);

  const app = await t.program({ env: { PRINTER: undefined, LPDEST: undefined, CUPS_SERVER: undefined } });
  const login = await app.page((p) => p.url.startsWith('qrc:'));
  await login.waitForBridge();
  await login.type('#hospitalcode', 'DEMO');
  await login.click('#loginBtn');
  const desk = await app.page((p) => p.url.startsWith(`${service.origin}/desk`));
  await desk.waitFor(`document.getElementById('desk-features').dataset.state === 'ready'`);
  await desk.waitFor(`!!document.getElementById('slip-print')`);
  return { app, desk };
}

// The desk's "Print slip" for `pinfo` as the desk's last booking.
async function printSlipFromDesk(desk, pinfo) {
  await desk.eval(`desk.setBooking(${JSON.stringify(pinfo)})`);
  await desk.waitFor(`!document.getElementById('slip-print').disabled`);
  await desk.click('#slip-print');
  await desk.waitFor(`document.getElementById('slip-state').dataset.state === 'resolved'`);
}

function geometry(app, id) {
  const text = execFileSync('xwininfo', ['-id', String(id)], { env: app.env, encoding: 'utf8' });
  return { width: Number(/Width:\s+(\d+)/.exec(text)[1]), height: Number(/Height:\s+(\d+)/.exec(text)[1]) };
}

// What the slip page shows of its booking.
async function slipContent(slip) {
  return slip.eval(`({
    name: document.querySelector('tr.item td:nth-child(2)').textContent,
    phid: document.querySelector('tr:nth-child(2) td').textContent,
    footer: document.querySelector('.footer').innerText,
    qr: document.images[0].naturalWidth,
    methods: Object.keys(window.velmora.api).length,
  })`);
}

// The one job's PDF once cups-pdf has finished it: { pdf, width, height }
// (its one page's size in points).
async function printedPage(printer) {
  // The spooler may list the job a moment after the window has gone.
  await waitFor('the job in the printer queue', () => printer.jobs().length === 1, { timeout: 10000 });
  const [pdf] = await waitFor('the printed slip', () => {
    const files = printer.pdfs();
    return files.length && fs.statSync(files[0]).size > 0 ? files : null;
  }, { timeout: 60000 });
  await waitFor('cups-pdf to finish the file', () => printer.jobs().length === 1 &&
    execFileSync('lpstat', ['-W', 'not-completed', '-o', printer.name], { encoding: 'utf8' }).trim() === '');
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /^Pages:\s+1$/m);
  const [, width, height] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info).map(Number);
  return { pdf, width, height };
}

// The window that has the X input focus.
function focusedWindow(app) {
  return execFileSync('xdotool', ['getwindowfocus'], { env: app.env, encoding: 'utf8' }).trim();
}

// The queue's default paper: A5, neither the slip's own A6 block nor a
// paper the program would fall back to.
const A5_QUEUE = ['-o', 'PageSize=A5'];
const near = (a, b) => Math.abs(a - b) < 2;

test('print dialog on: dialog after the bridge is ready, the job on the queue\'s own paper, then the window closes', async (t) => {
  const printer = await pdfPrinter(t, A5_QUEUE);
  const { app, desk } = await deskWith(t, { print_dialog: true });
  await printSlipFromDesk(desk, PINFO);

  const slip = await app.page(isSlip);
  const win = await app.waitForWindow(SLIP_TITLE);
  assert.deepStrictEqual(geometry(app, win), { width: 1820, height: 980 });

  const dialog = await app.waitForWindow(DIALOG_TITLE);
  const dialogSeen = Date.now();
  // The bridge became ready after the document was parsed, and the script
  // waits half a second after that.
  const parsed = await slip.eval(
    `performance.timeOrigin + performance.getEntriesByType('navigation')[0].domInteractive`);
  assert.ok(dialogSeen - parsed >= 450, `dialog ${dialogSeen - parsed} ms after the page was parsed`);
  const content = await slipContent(slip);
  assert.strictEqual(content.name, 'Asha Patil');
  assert.strictEqual(content.phid, 'PHID: 000042 / New');
  assert.match(content.footer, /^Scan to view real-time appointments\nTHANK YOU!\n\S+$/);
  assert.ok(content.qr > 0, 'the QR image shows');
  assert.strictEqual(content.methods, 0, 'a slip page gets no methods');

  // window.print() has returned and the after-print handler has asked for the
  // window to close: it stays while the dialog is open.
  assert.strictEqual(await slip.eval('typeof window.onafterprint'), 'function');
  await sleep(1000);
  assert.deepStrictEqual(app.windows(SLIP_TITLE), [win]);
  assert.deepStrictEqual(printer.jobs(), []);

  app.key(dialog, 'Return');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  // Closed once the job had been handed over: the spooler lists it.
  const { pdf, width, height } = await printedPage(printer);
  // The slip's style leaves the paper to the printer: A5 portrait.
  assert.ok(near(width, 419.5) && near(height, 595.3), `the queue's A5, not ${width} x ${height}`);
  // Something is printed on it: the page is not blank.
  const png = path.join(t.dir('render'), 'slip');
  execFileSync('pdftoppm', ['-png', '-r', '50', '-singlefile', pdf, png]);
  const mean = Number(execFileSync('identify', ['-format', '%[fx:mean]', `${png}.png`], { encoding: 'utf8' }));
  assert.ok(mean < 0.98, `page mean ${mean}`);
  // The slip is its 105 mm wide block in the middle of the sheet, not
  // stretched to the sheet's 148 mm: the box around everything printed, in
  // millimetres (50 pixels an inch).
  const box = execFileSync('convert', [`${png}.png`, '-colorspace', 'gray', '-threshold', '90%', '-format', '%@', 'info:'],
    { encoding: 'utf8' });
  const [bw, , bx] = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(box).slice(1).map((v) => (Number(v) * 25.4) / 50);
  const sheet = (width * 25.4) / 72;
  assert.ok(bw > 95 && bw < 115, `printed ${bw} mm wide`);
  assert.ok(Math.abs(bx - (sheet - bx - bw)) < 8, `left ${bx} mm, right ${sheet - bx - bw} mm`);

  // The slip goes to the spooler as vector text: the document the program
  // sent reads back as the slip's text in embedded fonts, with the QR code as
  // its one image, not a picture of the whole page. The queue's own page
  // (cups-pdf's, written anew by ghostscript) keeps fonts too.
  const sent = printer.sent(1, t.dir('sent'));
  const text = execFileSync('pdftotext', ['-layout', sent, '-'], { encoding: 'utf8' });
  for (const shown of ['Booking Slip', 'Patient Details', 'Asha Patil', 'PHID: 000042 / New', 'THANK YOU!'])
    assert.ok(text.includes(shown), `"${shown}" is not in the printed text:\n${text}`);
  for (const file of [sent, pdf]) {
    const fonts = execFileSync('pdffonts', [file], { encoding: 'utf8' }).split('\n').slice(2).filter((l) => l.trim());
    assert.ok(fonts.length > 0, `no fonts in ${file}`);
    // Embedded: subsets of TrueType faces, or Type 3 fonts whose glyphs are
    // outlines drawn by the page itself.
    for (const font of fonts) assert.match(font, /\s+yes\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$/, `a font not embedded: ${font}`);
    // pdfimages: page num type width height ... x-ppi: the QR code's 130
    // CSS pixels (34 mm) at most, never a page-sized picture.
    const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).split('\n').slice(2)
      .map((l) => l.trim().split(/\s+/)).filter((cols) => cols[2] === 'image');
    assert.ok(images.length <= 1, `${images.length} images in ${file}`);
    for (const cols of images) assert.ok(Number(cols[3]) / Number(cols[12]) < 1.5, `an image of ${cols[3]} pixels at ${cols[12]} ppi`);
  }

  assert.strictEqual(app.windows(MAIN_TITLE).length, 1, 'the main window stays');
  assert.strictEqual(printer.jobs().length, 1);
});

// A booking whose names wrap onto several lines each: more than the A6 block
// holds at the slip's type sizes.
const LONG_NAME = 'Venkata Subrahmanya Lakshmi Narasimha Srinivasa Raghavendra Rao';
const LONG_HOSPITAL = {
  hospital_name: `${LONG_NAME} Multi Speciality Hospital`,
  address: `${LONG_NAME} Nagar, Opposite Government Hospital, Station Road, 411001`,
  mobile: '+91 98765 43210, +91 20 2553 0000',
};

// The cups-pdf queue's own description with A6 paper added, as its default:
// a slip printer's paper, which the stock description lacks.
function a6Description(t) {
  const stock = fs.readFileSync('/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd', 'latin1');
  const a6 = {
    PageSize: '"<</PageSize[298 420]/ImagingBBox null>>setpagedevice"',
    PageRegion: '"<</PageSize[298 420]/ImagingBBox null>>setpagedevice"',
    ImageableArea: '"0 0 298 420"',
    PaperDimension: '"298 420"',
  };
  let ppd = stock;
  for (const [key, value] of Object.entries(a6)) {
    ppd = ppd.replace(`*Default${key}: A4`, `*Default${key}: A6`);
    ppd = ppd.replace(new RegExp(`^(\\*${key} A5/A5: .*)$`, 'm'), `$1\n*${key} A6/A6: ${value}`);
  }
  assert.strictEqual(ppd.split('A6/A6').length, 5, 'the A6 paper in the description');
  const file = path.join(t.dir('ppd'), 'a6.ppd');
  fs.writeFileSync(file, ppd, 'latin1');
  return file;
}

test('a slip longer than its A6 block, printed on A6 paper by the auto-print, is one page with the QR code and footer on it', async (t) => {
  const printer = await pdfPrinter(t, ['-P', a6Description(t)]);
  const { app, desk } = await deskWith(t, { print_dialog: true, ...LONG_HOSPITAL });
  await printSlipFromDesk(desk, { ...PINFO, p_name: LONG_NAME, drname: `Dr. ${LONG_NAME}` });
  const dialog = await app.waitForWindow(DIALOG_TITLE);
  app.key(dialog, 'Return');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  const { width, height } = await printedPage(printer);
  assert.ok(near(width, 297.6) && near(height, 419.5), `the queue's A6, not ${width} x ${height}`);

  // The document the program sent: one A6 page holding all of the slip, the
  // footer's last line and the QR code within the paper's edges, its text
  // as text.
  const sent = printer.sent(1, t.dir('sent'));
  assert.match(execFileSync('pdfinfo', [sent], { encoding: 'utf8' }), /^Pages:\s+1$/m);
  const text = execFileSync('pdftotext', [sent, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
  for (const shown of ['Raghavendra Rao', 'PHID: 000042 / New', 'Scan to view real-time appointments', 'THANK YOU!'])
    assert.ok(text.includes(shown), `"${shown}" is not in the printed text:\n${text}`);
  const bbox = execFileSync('pdftotext', ['-bbox', sent, '-'], { encoding: 'utf8' });
  const words = [...bbox.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</g)]
    .map((m) => ({ x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: m[5] }));
  const thanks = words.find((w) => w.text === 'THANK');
  assert.ok(thanks, bbox);
  const lowest = Math.max(...words.map((w) => w.y1));
  assert.ok(lowest < height, `text down to ${lowest} pt on a page of ${height} pt`);
  for (const w of words) assert.ok(w.x0 >= 0 && w.x1 <= width, `"${w.text}" runs off the page`);
  // The QR code is drawn above the footer, on the page.
  const images = execFileSync('pdfimages', ['-list', sent], { encoding: 'utf8' }).split('\n').slice(2)
    .map((l) => l.trim().split(/\s+/)).filter((cols) => cols[2] === 'image');
  assert.strictEqual(images.length, 1);
  assert.strictEqual(images[0][0], '1');
  // Rendered, the page's ink ends above its bottom edge: nothing is cut.
  const png = path.join(t.dir('render'), 'long');
  execFileSync('pdftoppm', ['-png', '-r', '100', '-singlefile', sent, png]);
  const box = execFileSync('convert', [`${png}.png`, '-colorspace', 'gray', '-threshold', '90%', '-format', '%@', 'info:'],
    { encoding: 'utf8' });
  const [, bh, , by] = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(box).slice(1).map((v) => (Number(v) * 72) / 100);
  assert.ok(by + bh < height - 2, `ink from ${by} to ${by + bh} pt on a page of ${height} pt`);
  assert.ok(thanks.y1 < by + bh + 1);
});

test('a paper the operator picks in the print dialog is the paper printed on', async (t) => {
  const printer = await pdfPrinter(t, A5_QUEUE);
  const { app, desk } = await deskWith(t, { print_dialog: true });
  await printSlipFromDesk(desk, PINFO);
  const dialog = await app.waitForWindow(DIALOG_TITLE);
  // In the printer's properties one Tab takes the focus to the list of
  // papers, which shows the queue's A5; the first paper after it whose name
  // begins with U is US Legal.
  app.key(dialog, 'alt+r');
  const properties = await app.waitForWindow('^Printer Properties$');
  // The window's first field has the focus once the window is active.
  await waitFor('the properties window to have the focus', () => focusedWindow(app) === properties);
  app.key(properties, 'Tab', 'U', 'Return');
  await waitFor('the properties window to close', () => app.windows('^Printer Properties$').length === 0);
  app.key(dialog, 'Return');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  const { width, height } = await printedPage(printer);
  assert.ok(near(width, 612) && near(height, 1008), `US Legal, not ${width} x ${height}`);
});

test('print dialog on, cancelled: nothing printed, and the close the page asked for follows', async (t) => {
  const printer = await pdfPrinter(t);
  const { app, desk } = await deskWith(t, { print_dialog: true });
  await printSlipFromDesk(desk, PINFO);
  const win = await app.waitForWindow(SLIP_TITLE);
  const dialog = await app.waitForWindow(DIALOG_TITLE);
  // The operator's close request while the dialog is open waits too.
  app.requestClose(win);
  await sleep(1000);
  assert.deepStrictEqual(app.windows(SLIP_TITLE), [win]);
  app.key(dialog, 'Escape');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  await sleep(1000);
  assert.deepStrictEqual(printer.jobs(), []);
  assert.deepStrictEqual(printer.pdfs(), []);
  assert.strictEqual(app.windows(MAIN_TITLE).length, 1);
});

test('a slip of several megabytes (a large QR image) still opens its dialog', async (t) => {
  await pdfPrinter(t);
  // Noise does not compress: about 5 MB of PNG, 6.5 MB of Base64 in the slip.
  const { app, desk } = await deskWith(t, { print_dialog: true }, ['-size', '900x900', 'xc:', '+noise', 'Random']);
  await printSlipFromDesk(desk, PINFO);
  const slip = await app.page(isSlip);
  const dialog = await app.waitForWindow(DIALOG_TITLE);
  assert.ok((await slip.eval('document.documentElement.outerHTML.length')) > 6000000);
  assert.strictEqual(await slip.eval('document.images[0].naturalWidth'), 900);
  app.key(dialog, 'Escape');
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
});

test('print dialog off: the slip stays on screen and nothing is printed', async (t) => {
  const printer = await pdfPrinter(t);
  const { app, desk } = await deskWith(t, { print_dialog: false });
  await printSlipFromDesk(desk, PINFO);
  const slip = await app.page(isSlip);
  const win = await app.waitForWindow(SLIP_TITLE);
  assert.deepStrictEqual(geometry(app, win), { width: 1820, height: 980 });
  await slip.waitForBridge();
  // Well past the half second after the ready event.
  await sleep(1500);
  assert.deepStrictEqual(app.windows(DIALOG_TITLE), []);
  assert.deepStrictEqual(app.windows(SLIP_TITLE), [win]);
  assert.strictEqual(await slip.eval('window.onafterprint'), null);
  assert.strictEqual((await slipContent(slip)).name, 'Asha Patil');
  assert.deepStrictEqual(printer.jobs(), []);
  assert.deepStrictEqual(printer.pdfs(), []);
  // The operator closes it.
  await app.closeWindow(win);
  await waitFor('the slip window to close', () => app.windows(SLIP_TITLE).length === 0);
  assert.strictEqual(app.windows(MAIN_TITLE).length, 1);
});

test('two calls give two slip windows, each with its own booking', async (t) => {
  const { app, desk } = await deskWith(t, { print_dialog: false });
  await printSlipFromDesk(desk, PINFO);
  await printSlipFromDesk(desk, { ...PINFO, phid: 43, bid: 8, p_name: 'Ravi Kumar' });
  await waitFor('two slip windows', () => app.windows(SLIP_TITLE).length === 2);
  const targets = await waitFor('two slip pages', async () => {
    const list = (await app.targets()).filter(isSlip);
    return list.length === 2 ? list : null;
  });
  assert.notStrictEqual(targets[0].url, targets[1].url);
  const names = [];
  for (const target of targets) {
    const slip = await app.page((p) => p.id === target.id);
    await slip.waitFor(`document.readyState === 'complete'`);
    names.push((await slipContent(slip)).name);
  }
  assert.deepStrictEqual(names.sort(), ['Asha Patil', 'Ravi Kumar']);
  for (const id of app.windows(SLIP_TITLE)) assert.deepStrictEqual(geometry(app, id), { width: 1820, height: 980 });
});

test('a slip that cannot be made is reported on the desk and opens no window', async (t) => {
  // A patient number prefix that is not text.
  const { app, desk } = await deskWith(t, { phidcode: 7 });
  await desk.eval(`desk.setBooking(${JSON.stringify(PINFO)})`);
  await desk.waitFor(`!document.getElementById('slip-print').disabled`);
  await desk.click('#slip-print');
  await desk.waitFor(`document.getElementById('slip-state').dataset.state === 'rejected'`);
  const shown = await desk.eval(`document.getElementById('desk-error').hidden ? '' :
    document.getElementById('desk-error-text').textContent`);
  assert.match(shown, /phidcode/);
  await sleep(500);
  assert.deepStrictEqual(app.windows(SLIP_TITLE), []);
  assert.deepStrictEqual((await app.targets()).filter(isSlip), []);
});
