// Stands in for the front-end build when none was made: one button that calls a command.
const button = document.getElementById('invoke-probe');
const out = document.getElementById('invoke-result');
button.addEventListener('click', async () => {
  try {
    out.textContent = JSON.stringify(await window.__LUMETRA__.invoke('get_settings', {}));
  } catch (error) {
    out.textContent = 'error: ' + String(error);
  }
});
