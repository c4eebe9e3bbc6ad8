// Desk status: who is signed in, which of the program's methods this page
// sees, and one call through the bridge (the next patient number) so that a
// working or failing bridge shows at once.
desk.register({
  id: 'status',
  title: 'Desk status',
  render(section, desk) {
    const info = desk.info || {};
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <div class="desk-muted">Hospital</div>
          <div id="status-hospital" class="desk-value"></div>
        </div>
        <div>
          <div class="desk-muted">Next patient number</div>
          <div id="status-phid" class="desk-value" data-state="pending">Next PHID: …</div>
        </div>
      </div>
      <div class="desk-muted" style="margin-top:12px">Program methods this page can call</div>
      <div id="status-methods" class="desk-code"></div>
      <button type="button" id="status-refresh" class="secondary">Ask again</button>
      <p id="status-foreign-box" class="desk-muted" hidden>
        Check: <a id="status-foreign" href="#">the same pages on another origin</a> must see no methods.
      </p>`;

    const hospital = section.querySelector('#status-hospital');
    hospital.textContent = info.name ? `${info.name} (${desk.hospital})` : desk.hospital || '(no hospital)';

    const methods = desk.methods();
    const list = section.querySelector('#status-methods');
    list.textContent = methods.length ? methods.join(', ') : 'none';
    list.dataset.count = String(methods.length);

    if (info.foreign_origin) {
      section.querySelector('#status-foreign').href = `${info.foreign_origin}/probe.html`;
      section.querySelector('#status-foreign-box').hidden = false;
    }

    const phid = section.querySelector('#status-phid');
    const button = section.querySelector('#status-refresh');
    async function askPhid() {
      button.disabled = true;
      phid.dataset.state = 'pending';
      phid.textContent = 'Next PHID: …';
      try {
        const next = await desk.call('generate_phid');
        phid.textContent = `Next PHID: ${next}`;
        phid.dataset.state = 'resolved';
      } catch (err) {
        // desk.call has shown the error in the error bar already.
        phid.textContent = `Next PHID failed: ${err && err.message ? err.message : err}`;
        phid.dataset.state = 'rejected';
      } finally {
        button.disabled = false;
      }
    }
    button.addEventListener('click', askPhid);
    askPhid();
  },
});
