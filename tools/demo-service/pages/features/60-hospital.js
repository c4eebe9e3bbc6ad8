// Hospital details: the name, address and phone numbers that slips and fee
// reports print. Saving hands them to the program, which keeps them in its
// hospital configuration file; its answer is shown as it comes.
desk.register({
  id: 'hospital',
  title: 'Hospital details',
  render(section, desk) {
    section.innerHTML = `
      <div class="desk-row">
        <div>
          <label for="hospital-name">Hospital name</label>
          <input id="hospital-name" type="text" autocomplete="off">
        </div>
        <div>
          <label for="hospital-mobile">Phone numbers</label>
          <input id="hospital-mobile" type="text" autocomplete="off" placeholder="+91 9000000000, +91 9000000000">
        </div>
      </div>
      <label for="hospital-address">Address</label>
      <input id="hospital-address" type="text" autocomplete="off">
      <button type="button" id="hospital-save">Save hospital details</button>
      <p id="hospital-answer" class="desk-muted" data-state="idle"></p>`;

    const name = section.querySelector('#hospital-name');
    const address = section.querySelector('#hospital-address');
    const mobile = section.querySelector('#hospital-mobile');
    const button = section.querySelector('#hospital-save');
    const answer = section.querySelector('#hospital-answer');

    button.addEventListener('click', async () => {
      button.disabled = true;
      answer.dataset.state = 'pending';
      answer.textContent = 'Saving…';
      try {
        // The program answers with a message; a failure to save is an answer
        // that begins with "Error: ", not a rejection.
        const text = await desk.call('update_hospital_config', {
          hospital_name: name.value,
          address: address.value,
          mobile: mobile.value,
        });
        answer.textContent = String(text);
        if (String(text).startsWith('Error: ')) {
          answer.dataset.state = 'error';
          desk.showError(String(text));
        } else {
          answer.dataset.state = 'saved';
          desk.showMessage(String(text));
        }
      } catch (err) {
        // desk.call has shown the error in the error bar already.
        answer.textContent = `Not saved: ${err && err.message ? err.message : err}`;
        answer.dataset.state = 'rejected';
      } finally {
        button.disabled = false;
      }
    });
  },
});
