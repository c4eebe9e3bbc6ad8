// Desk status: who is signed in and the next patient number, asked through
// the bridge at once (so that a working or failing bridge shows) and again
// after each record the desk adds. Which of the program's methods this page
// sees is for the people who look after the desk, folded away.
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
      <button type="button" id="status-refresh" class="secondary">Ask again</button>
      <details id="status-developer">
        <summary>For the desk's technicians</summary>
        <div class="desk-muted" style="margin-top:8px">Program methods this page can call</div>
        <div id="status-methods" class="desk-code"></div>
        <p id="status-foreign-box" class="desk-muted" hidden>
          Check: <a id="status-foreign" href="#">the same pages on another origin</a> must see no methods.
        </p>
      </details>`;

    const hospital = section.querySelector('#status-hospital');
    hospital.textContent = info.name ? `${info.name} (${desk.hospital})` : desk.hospital || '(no hospital)';
    // Offline there is no sign-in: the hospital is the one of this desk's
    // own configuration.
    if (desk.offline) {
      desk.call('get_hospital_config').then((config) => {
        const name = config && config.hospital ? config.hospital.hospital_name : '';
        hospital.textContent = name ? String(name) + ' (this desk)' : 'This desk';
      }, () => { hospital.textContent = 'This desk'; });
    }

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
    // Only the answer to the latest question is shown: an earlier one may
    // arrive after it and be stale.
    let asked = 0;
    async function askPhid() {
      const mine = ++asked;
      button.disabled = true;
      phid.dataset.state = 'pending';
      phid.textContent = 'Next PHID: …';
      try {
        const next = await desk.call('generate_phid');
        if (mine !== asked) return;
        phid.textContent = `Next PHID: ${next}`;
        phid.dataset.state = 'resolved';
      } catch (err) {
        if (mine !== asked) return;
        const why = desk.explain(err, 'The program did not give the next patient number.');
        phid.textContent = 'Next PHID: not known';
        phid.title = why.details;
        phid.dataset.state = 'rejected';
        desk.showError('Desk status: ' + why.text, why.details);
      } finally {
        if (mine === asked) button.disabled = false;
      }
    }
    button.addEventListener('click', askPhid);
    desk.onStored(askPhid);
    askPhid();
  },
});
