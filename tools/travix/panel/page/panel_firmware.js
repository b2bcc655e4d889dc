// ---- firmware: devices that wait for it, and an Intel HEX image picked here loaded into them ----
function showFirmware() {
  stopPolls();
  state.slot = null;
  for (const item of $('devices').children) item.classList.remove('selected');
  $('device').hidden = true;
  $('firmware').hidden = false;
  const pid = $('firmware-pid'), list = $('firmware-waiting');
  every(1000, async () => {
    const { devices } = await api('/api/firmware');
    list.replaceChildren(...(devices.length ? devices.map((d) => el('li', { textContent: `${d.pid === null ? 'no product ID' : hex(d.pid, 4)} · ${d.path}` }))
                                            : [el('li', { className: 'muted', textContent: 'none' })]));
    if (!pid.value && devices.length && devices[0].pid !== null) pid.value = devices[0].pid.toString(16).toUpperCase().padStart(4, '0');
  });
}
$('firmware-open').onclick = showFirmware;
$('firmware-load').onclick = async () => {
  const file = $('firmware-file').files[0];
  if (!file) return showError({ code: 87, text: 'pick an Intel HEX file first' });
  const text = await file.text();
  let r;
  try {
    r = await api(`/api/firmware/load?pid=${encodeURIComponent($('firmware-pid').value)}`, text);
    clearError();
  } catch (e) { return; }
  $('firmware-report').replaceChildren(
    el('tr', {}, ...['Device', 'Product ID', 'Outcome', 'Records', 'Bytes'].map((t) => el('th', { textContent: t }))),
    ...r.devices.map((d) => el('tr', {}, el('td', { textContent: d.path }), el('td', { textContent: hex(d.pid, 4) }),
                                 el('td', { textContent: d.outcome }), el('td', { textContent: d.records + (d.refused_records ? ` (${d.refused_records} refused)` : '') }),
                                 el('td', { textContent: d.bytes }))));
  $('firmware-summary').textContent = `${r.loaded} device(s) loaded`;
};
