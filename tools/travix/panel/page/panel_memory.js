// ---- memory: the EEPROM's user area (on the identity tab) and the power-on defaults ----

// Sixteen bytes a line: offset, hex, and the printable ones as text.
function hexView(bytes) {
  const lines = [`off  ${[...Array(16).keys()].map((i) => i.toString(16).toUpperCase().padStart(2, '0')).join(' ')}  ASCII`];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.slice(at, at + 16);
    const hexes = row.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ').padEnd(47);
    const text = row.map((b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).toUpperCase().padStart(3, '0')}  ${hexes}  ${text}`);
  }
  return bytes.length ? lines.join('\n') : '(empty)';
}

// A data field with its kind: the body's "hex" or "text".
function dataInput(prefix) {
  const kind = el('select', { id: `${prefix}-kind` }, el('option', { value: 'hex', textContent: 'hex' }), el('option', { value: 'text', textContent: 'text' }));
  const data = el('input', { type: 'text', id: `${prefix}-data`, size: 48, placeholder: '01 02 A0 or text' });
  return { kind, data, body: () => ({ [kind.value]: data.value }) };
}

function showEeprom(tab) {
  const view = el('pre', { id: 'eeprom-view', className: 'hex', textContent: 'reading…' });
  const offset = el('input', { type: 'number', min: 0, max: 255, value: 0, id: 'eeprom-offset' });
  const input = dataInput('eeprom');
  const read = () => api(dev('/eeprom')).then((r) => { view.textContent = hexView(r.bytes); }).catch(() => {});
  const write = el('button', { textContent: 'Write', id: 'eeprom-write' });
  write.onclick = () => post(dev('/eeprom/write'), { offset: Number(offset.value), ...input.body() }).then(read).catch(() => {});
  const reload = el('button', { textContent: 'Read again', id: 'eeprom-read' });
  reload.onclick = read;
  tab.append(el('h3', { textContent: 'EEPROM user area (256 bytes)' }), view,
             el('div', { className: 'row' }, 'Offset', offset, input.kind, input.data, write, reload));
  read();
}

function showDefaults() {
  const tab = $('tab-defaults');
  const view = el('pre', { id: 'defaults-view', className: 'hex', textContent: 'reading…' });
  const size = el('span', { id: 'defaults-size', className: 'muted' });
  const read = () => api(dev('/defaults')).then((r) => {
    view.textContent = hexView(r.bytes);
    size.textContent = `${r.bytes.length} bytes`;
  });
  const action = (label, id, run) => {
    const button = el('button', { textContent: label, id });
    button.onclick = () => run().then(read).catch(() => {});
    return button;
  };
  const input = dataInput('defaults');
  tab.replaceChildren(
    el('h3', { textContent: 'Power-on defaults' }),
    el('p', { className: 'muted', textContent: 'The state the device takes when it is powered: an opaque table of up to 1024 bytes.' }),
    el('div', { className: 'row' }, action('Read', 'defaults-read', () => Promise.resolve()),
       action('Save the present state', 'defaults-save', () => post(dev('/defaults/save'))),
       action('Restore factory defaults', 'defaults-restore', () => post(dev('/defaults/restore'))), size),
    view,
    el('div', { className: 'row' }, 'New table', input.kind, input.data, action('Write table', 'defaults-write', () => post(dev('/defaults/write'), input.body()))));
  read().catch(() => {});
}
