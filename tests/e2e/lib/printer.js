'use strict';
// A cups-pdf queue of the test's own as the default printer while the test
// runs (tests/support/cups/pdf-printer.sh run holds the machine-wide printer
// lock meanwhile), and the PDF files its jobs become.
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { waitFor, sleep, SOURCE_DIR } = require('./harness');

// `options` go to lpadmin, e.g. the queue's default paper.
async function pdfPrinter(t, options = []) {
  const name = `velmora_e2e_${process.pid}`;
  const out = t.dir('printed');
  const script = path.join(SOURCE_DIR, 'tests', 'support', 'cups', 'pdf-printer.sh');
  const child = spawn('bash', [script, 'run', name, out, ...options, '--', 'bash', '-c', 'echo ready; read -r _'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const ended = new Promise((resolve) => child.on('exit', resolve));
  t.cleanup(async () => {
    child.stdin.end();
    await Promise.race([ended, sleep(30000)]);
  });
  // Waiting includes waiting for the printer lock.
  await waitFor('the test printer', () => {
    if (child.exitCode !== null) throw new Error(`pdf-printer.sh ended: ${output}`);
    return output.includes('ready');
  }, { timeout: 300000 });
  return {
    name,
    out,
    // The queue's jobs, finished or not.
    jobs() {
      const text = execFileSync('lpstat', ['-W', 'all', '-o', name], { encoding: 'utf8' });
      return text.split('\n').filter((l) => l.startsWith(`${name}-`));
    },
    // The document of the queue's `count`th job as the program sent it,
    // before the queue's filters (whose PDF keeps the glyphs but not always
    // their text), copied to `dir`: the spooler keeps it beside the job while
    // the queue is there (cupsd's PreserveJobFiles).
    sent(count, dir) {
      const ids = this.jobs().map((l) => Number(new RegExp(`^${name}-(\\d+)\\s`).exec(l)[1])).sort((a, b) => a - b);
      if (ids.length < count) throw new Error(`the queue has ${ids.length} jobs, not ${count}`);
      const file = path.join(dir, `sent-${count}.pdf`);
      fs.copyFileSync(`/var/spool/cups/d${String(ids[count - 1]).padStart(5, '0')}-001`, file);
      return file;
    },
    pdfs() {
      return fs.readdirSync(out).filter((f) => f.endsWith('.pdf')).map((f) => path.join(out, f));
    },
    // The PDF of the queue's `count`th job once cups-pdf has finished it
    // (nothing of the queue waits to be printed any more), in the order of
    // the jobs.
    async printed(count) {
      await waitFor(`job ${count} in the printer queue`, () => this.jobs().length >= count, { timeout: 20000 });
      return waitFor(`the ${count}th printed file`, () => {
        if (execFileSync('lpstat', ['-W', 'not-completed', '-o', name], { encoding: 'utf8' }).trim() !== '') return null;
        // cups-pdf names a file after its job: "<title>-job_<number>.pdf".
        const job = (f) => Number((/-job_(\d+)\.pdf$/.exec(f) || [0, 0])[1]);
        const files = this.pdfs().filter((f) => fs.statSync(f).size > 0).sort((a, b) => job(a) - job(b));
        return files.length >= count ? files[count - 1] : null;
      }, { timeout: 60000 });
    },
  };
}

// A PDF's text, as pdftotext lays it out.
const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

module.exports = { pdfPrinter, pdfText };
