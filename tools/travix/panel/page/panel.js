'use strict';
// The panel page: talks to the tool's JSON API with the token of its own URL.
const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);
const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  for (const child of children) node.append(child);
  return node;
};
const hex = (n, digits) => '0x' + Number(n).toString(16).toUpperCase().padStart(digits, '0');
const state = { slot: null, device: null, tab: 'identity', present: new Map() };

// Every call: the token in a header; a failure shows its code and text and throws.
async function api(path, body) {
  const init = { headers: { 'X-Travix-Token': token } };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = typeof body === 'string' ? 'text/plain' : 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    showError({ code: 0, text: 'the panel does not answer: ' + e.message });
    throw e;
  }
  const data = await response.json().catch(() => ({ code: 0, text: 'HTTP ' + response.status }));
  if (!response.ok) {
    showError(data);
    throw Object.assign(new Error(data.text), data);
  }
  return data;
}
function showError(error) {
  $('error').hidden = false;
  $('error').textContent = `Error ${error.code}: ${error.text}`;
}
function clearError() { $('error').hidden = true; }
const post = (path, body = {}) => api(path, body).then((r) => { clearError(); return r; });
const dev = (path = '') => `/api/devices/${state.slot}${path}`;

// ---- device list: polled, so plugging and unplugging show ----
async function pollDevices() {
  try {
    const { devices } = await api('/api/devices');
    $('status').textContent = `${devices.filter((d) => d.present).length} device(s)`;
    // Rebuilt only when something changed, so an item being clicked stays the same element.
    const shown = JSON.stringify(devices) + state.slot;
    if (shown === state.shownDevices) { showPresence(); setTimeout(pollDevices, 1000); return; }
    state.shownDevices = shown;
    const list = $('devices');
    list.replaceChildren();
    if (!devices.length) list.append(el('li', { className: 'muted', textContent: 'none' }));
    for (const d of devices) {
      state.present.set(d.slot, d.present);
      const text = d.present ? `slot ${d.slot} · ${hex(d.pid, 4)} · ${d.name || '-'}${d.serial ? ' · ' + d.serial : ''}`
                             : `slot ${d.slot} · unplugged (${d.text})`;
      const item = el('li', { textContent: text, className: (d.present ? '' : 'gone ') + (d.slot === state.slot ? 'selected' : '') });
      item.dataset.slot = d.slot;
      item.onclick = () => selectDevice(d.slot);
      list.append(item);
    }
    showPresence();
  } catch (e) { $('status').textContent = 'no answer'; }
  setTimeout(pollDevices, 1000);
}
function showPresence() {
  if (state.slot === null) return;
  const gone = state.present.get(state.slot) === false;
  $('device-status').hidden = !gone;
  $('device-status').textContent = gone ? `The device in slot ${state.slot} was unplugged.` : '';
}

// ---- tabs ----
const kTabNames = { identity: 'Identity', dio: 'Digital I/O', counters: 'Counters', adc: 'Analog input', dac: 'Analog output',
                    defaults: 'Power-on defaults' };
const kTabShow = { identity: showIdentity, dio: showDio, counters: showCounters, adc: showAdc, dac: showDac, defaults: showDefaults };
async function selectDevice(slot) {
  stopPolls();
  state.slot = slot;
  $('firmware').hidden = true;
  $('device').hidden = false;
  for (const item of $('devices').children) item.classList.toggle('selected', item.dataset.slot === String(slot));
  $('pick').hidden = true;
  try {
    state.device = await api(dev());
    clearError();
  } catch (e) { return; }
  const tabs = $('tabs');
  tabs.replaceChildren();
  for (const family of state.device.families) {
    const button = el('button', { textContent: kTabNames[family], id: 'tabbutton-' + family });
    button.setAttribute('role', 'tab');
    button.onclick = () => selectTab(family);
    tabs.append(button);
  }
  selectTab(state.device.families.includes(state.tab) ? state.tab : 'identity');
  showPresence();
}
function selectTab(family) {
  stopPolls();
  state.tab = family;
  for (const button of $('tabs').children) button.setAttribute('aria-selected', button.id === 'tabbutton-' + family);
  for (const tab of document.querySelectorAll('.tab')) tab.hidden = tab.id !== 'tab-' + family;
  kTabShow[family]();
}
const polls = [];
function every(ms, work) {
  let stopped = false;
  const run = async () => { if (stopped) return; try { await work(); } catch (e) {} if (!stopped) setTimeout(run, ms); };
  polls.push(() => { stopped = true; });
  run();
}
function stopPolls() { while (polls.length) polls.pop()(); }

// ---- identity ----
function showIdentity() {
  const d = state.device;
  const rows = [['Slot', d.slot], ['Product ID', hex(d.pid, 4)], ['Name', d.name || '-'], ['Serial number', d.serial || 'none'],
                ['Driver', d.driver]];
  for (const [key, value] of Object.entries(d.capabilities)) rows.push([key.replaceAll('_', ' '), String(value)]);
  $('tab-identity').replaceChildren(el('table', {}, ...rows.map(([k, v]) => el('tr', {}, el('th', { textContent: k }), el('td', { textContent: v })))));
  showEeprom($('tab-identity'));
}

// ---- digital I/O: a toggle per output line, a lamp per line's level ----
function showDio() {
  const tab = $('tab-dio');
  tab.replaceChildren(el('p', { className: 'muted', textContent: 'Outputs: the boxes drive the lines. Lamps: the levels read back.' }));
  const build = (dio) => {
    for (let port = 0; port < dio.ports; port++) {
      const row = el('div', { className: 'port row' }, el('strong', { textContent: `Port ${port}` }));
      const directionBits = state.device.capabilities.direction_bits;
      const bit = directionBits ? port * 8 : port;  // one direction bit a port unless the device has more
      const output = el('input', { type: 'checkbox', id: `dir-${port}` });
      output.onchange = () => configure(dio, bit, output.checked);
      row.append(el('label', {}, output, ' output'));
      for (let line = 7; line >= 0; line--) {
        const n = port * 8 + line;
        const toggle = el('input', { type: 'checkbox', id: `line-${n}`, title: `line ${n}` });
        toggle.onchange = () => post(dev('/dio/write'), { line: n, value: toggle.checked ? 1 : 0 }).catch(() => {});
        row.append(el('span', { className: 'line' }, el('span', { className: 'led', id: `led-${n}` }), toggle, `L${n}`));
      }
      tab.append(row);
    }
    if (dio.tristate) {
      const tristate = el('input', { type: 'checkbox', id: 'tristate-0' });
      tristate.onchange = () => post(dev('/dio/config'), { direction: dio.direction, tristate: [tristate.checked ? 1 : 0] }).catch(() => {});
      tab.append(el('label', {}, tristate, ' tristate (all lines high-impedance)'));
    }
  };
  let built = false;
  every(400, async () => {
    const dio = await api(dev('/dio'));
    if (!built) { build(dio); built = true; }
    for (let port = 0; port < dio.ports; port++) {
      for (let line = 0; line < 8; line++) {
        const n = port * 8 + line;
        $(`led-${n}`).classList.toggle('on', (dio.levels[port] >> line & 1) === 1);
        if (document.activeElement !== $(`line-${n}`) && dio.outputs.length > port) $(`line-${n}`).checked = (dio.outputs[port] >> line & 1) === 1;
      }
      const bit = state.device.capabilities.direction_bits ? port * 8 : port;
      if (dio.direction) $(`dir-${port}`).checked = (dio.direction[bit >> 3] >> (bit & 7) & 1) === 1;
    }
    if (dio.tristate && $('tristate-0')) $('tristate-0').checked = (dio.tristate[0] & 1) === 1;
  });
}
function configure(dio, bit, on) {
  const direction = (dio.direction || []).slice();
  while (direction.length <= bit >> 3) direction.push(0);
  direction[bit >> 3] = on ? direction[bit >> 3] | (1 << (bit & 7)) : direction[bit >> 3] & ~(1 << (bit & 7));
  dio.direction = direction;
  post(dev('/dio/config'), { direction, tristate: dio.tristate || [] }).catch(() => {});
}

// ---- counters ----
function counterState(st) {
  if (!st) return '-';
  return `mode ${st.mode} · output ${st.output ? 'high' : 'low'}${st.waiting ? ' · waits for a count' : ''}`;
}
async function readCounters() {
  const r = await api(dev('/counters'));
  r.counts.forEach((count, i) => {
    const at = `${Math.floor(i / 3)}-${i % 3}`, mode = $(`mode-${at}`);
    if (!mode) return;
    $(`count-${at}`).textContent = count;
    $(`state-${at}`).textContent = counterState(r.states[i]);
    // The mode boxes start at what the counters are in; later the user's choice stays.
    if (!mode.dataset.read && r.states[i]) mode.value = r.states[i].mode;
    mode.dataset.read = 'yes';
  });
}
// A change is read back at once, so the table never shows the counts from before it.
const change = (path, body) => post(dev(path), body).then((r) => readCounters().then(() => r, () => r));
function showCounters() {
  const tab = $('tab-counters');
  const blocks = state.device.capabilities.counter_blocks;
  const table = el('table', {}, el('tr', {}, ...['Block', 'Counter', 'Mode', 'Load value', 'Count', 'State'].map((t) => el('th', { textContent: t }))));
  for (let block = 0; block < blocks; block++) {
    for (let counter = 0; counter < 3; counter++) {
      const mode = el('select', { id: `mode-${block}-${counter}` }, ...[0, 1, 2, 3, 4, 5].map((m) => el('option', { value: m, textContent: `mode ${m}` })));
      const load = el('input', { type: 'number', min: 0, max: 65535, value: 1000, id: `load-${block}-${counter}` });
      const setMode = el('button', { textContent: 'Set mode', id: `setmode-${block}-${counter}` });
      setMode.onclick = () => change('/counters/mode', { block, counter, mode: Number(mode.value) }).catch(() => {});
      const setLoad = el('button', { textContent: 'Load', id: `setload-${block}-${counter}` });
      setLoad.onclick = () => change('/counters/load', { block, counter, value: Number(load.value) }).catch(() => {});
      table.append(el('tr', {}, el('td', { textContent: block }), el('td', { textContent: counter }), el('td', {}, mode, setMode),
                      el('td', {}, load, setLoad), el('td', { id: `count-${block}-${counter}`, textContent: '-' }),
                      el('td', { id: `state-${block}-${counter}`, textContent: '-' })));
    }
  }
  const frequencies = el('div');
  for (let block = 0; block < blocks; block++) {
    const hz = el('input', { type: 'number', min: 0, value: 1000, id: `freq-${block}` });
    const achieved = el('span', { id: `freq-achieved-${block}`, className: 'muted', textContent: '' });
    const start = el('button', { textContent: 'Start output' });
    start.onclick = () => change('/counters/frequency', { block, hz: Number(hz.value) })
      .then((r) => { achieved.textContent = `achieved ${r.hz.toFixed(3)} Hz`; }).catch(() => {});
    frequencies.append(el('div', { className: 'row' }, `Block ${block} output frequency (Hz)`, hz, start, achieved));
  }
  tab.replaceChildren(el('h3', { textContent: 'Counters (8254)' }), table, el('h3', { textContent: 'Output frequency' }), frequencies);
  every(500, readCounters);
}

// ---- analog output ----
function showDac() {
  const tab = $('tab-dac');
  tab.replaceChildren(el('h3', { textContent: 'Analog output: counts 0 to 65535 per channel' }));
  for (let channel = 0; channel < state.device.capabilities.immediate_dacs; channel++) {
    const slider = el('input', { type: 'range', min: 0, max: 65535, value: 0, id: `dac-slider-${channel}` });
    const value = el('input', { type: 'number', min: 0, max: 65535, value: 0, id: `dac-value-${channel}` });
    const set = el('button', { textContent: 'Set', id: `dac-set-${channel}` });
    const send = () => post(dev('/dac'), { channel, value: Number(value.value) }).catch(() => {});
    slider.oninput = () => { value.value = slider.value; };
    slider.onchange = send;
    value.onchange = () => { slider.value = value.value; };
    set.onclick = send;
    tab.append(el('div', { className: 'row' }, el('strong', { textContent: `Channel ${channel}` }), slider, value, set));
  }
  if (state.device.capabilities.dac_stream) showWave(tab);
}

// ---- analog input: ranges, one scan, live chart ----
const kSpans = ['0 to +10 V', '-10 to +10 V', '0 to +5 V', '-5 to +5 V', '0 to +2 V', '-2 to +2 V', '0 to +1 V', '-1 to +1 V'];
const kColours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf',
                  '#7f7f7f', '#bcbd22', '#393b79', '#ad494a', '#637939', '#8c6d31', '#843c39', '#7b4173'];
async function showAdc() {
  const adc = await api(dev('/adc')).catch(() => null);
  if (!adc) return;
  const ranges = $('adc-ranges');
  ranges.replaceChildren(el('tr', {}, ...['Range byte', 'Range', 'Differential', ''].map((t) => el('th', { textContent: t }))));
  for (const r of adc.ranges) {
    const code = el('select', { id: `range-${r.position}` }, ...kSpans.map((s, i) => el('option', { value: i, textContent: s, selected: i === (r.code & 7) })));
    const diff = el('input', { type: 'checkbox', checked: r.differential });
    const apply = el('button', { textContent: 'Apply' });
    apply.onclick = () => post(dev('/adc/range'), { channel: r.position, code: Number(code.value), differential: diff.checked }).catch(() => {});
    ranges.append(el('tr', {}, el('td', { textContent: r.position }), el('td', {}, code), el('td', {}, diff), el('td', {}, apply)));
  }
  $('adc-scan').onclick = async () => {
    const scan = await api(dev('/adc/scan')).catch(() => null);
    if (!scan) return;
    $('adc-scan-values').replaceChildren(el('tr', {}, el('th', { textContent: 'Channel' }), el('th', { textContent: 'Volts' })),
      ...scan.channels.map((c, i) => el('tr', {}, el('td', { textContent: c }), el('td', { textContent: scan.values[i].toFixed(4) }))));
  };
  if (live.running) pollLive();
}

// The chart keeps the newest buckets (min and max of each column) in a fixed ring of floats and
// draws each as a vertical stroke, so a million samples a second cost no more than a slow
// stream. Answers only fill the ring; one redraw an animation frame at most reads it.
const kWindow = 900;
const kRecordMost = 500000;
const live = { running: false, paused: false, ring: new Float32Array(0), width: 0, head: 0, filled: 0, seq: 0, columns: [],
               bucketSeconds: 0, record: [], updates: 0, updateRate: 0, lastCount: performance.now(), vmin: Infinity,
               vmax: -Infinity, points: 0, frame: 0, redraws: 0, drawMs: 0, grid: null, view: { from: 0, to: kWindow }, dragFrom: null };

function resetRing(columns) {
  live.width = 2 * columns.length;
  live.ring = new Float32Array(kWindow * live.width);
  live.head = live.filled = 0;
  live.grid = null;
}
function putBucket(values) {
  live.ring.set(values.slice(0, live.width), live.head * live.width);
  live.head = (live.head + 1) % kWindow;
  live.filled = Math.min(live.filled + 1, kWindow);
}

$('live-start').onclick = async () => {
  const r = await post(dev('/adc/live/start'), { rate: Number($('live-rate').value), channels: Number($('live-channels').value) }).catch(() => null);
  if (!r) return;
  Object.assign(live, { running: true, paused: false, seq: 0, columns: r.columns, record: [], points: 0, vmin: Infinity, vmax: -Infinity });
  resetRing(r.columns);
  $('live-pause').textContent = 'Pause';
  legend();
  pollLive();
};
$('live-stop').onclick = async () => {
  live.running = false;
  await live.inflight?.catch(() => {});  // its answer must not come after the stop's
  await post(dev('/adc/live/stop')).catch(() => {});
  $('live-stats').textContent = 'stopped';
};
$('live-pause').onclick = () => {
  live.paused = !live.paused;
  $('live-pause').textContent = live.paused ? 'Resume' : 'Pause';
};
$('live-csv').onclick = () => {
  const head = ['seconds', ...live.columns.flatMap((c) => [`ch${c.channel}_min_V`, `ch${c.channel}_max_V`])].join(',');
  const lines = live.record.map(([seq, values]) => [(seq * live.bucketSeconds).toFixed(6), ...values].join(','));
  const url = URL.createObjectURL(new Blob([head + '\n' + lines.join('\n') + '\n'], { type: 'text/csv' }));
  el('a', { href: url, download: `travix-slot${state.slot}-live.csv` }).click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
};

function legend() {
  $('legend').replaceChildren(...live.columns.map((c, i) =>
    el('span', {}, el('span', { className: 'swatch', style: `background:${kColours[i % 16]}` }), `channel ${c.channel} (${c.low.toFixed(2)} to ${c.high.toFixed(2)} V)`)));
}

function pollLive() {
  const slot = state.slot;
  // About 30 answers a second: the next request leaves 33 ms after the last one did.
  const step = async () => {
    if (!live.running || state.slot !== slot || state.tab !== 'adc') return;
    const sent = performance.now();
    try {
      live.inflight = api(dev(`/adc/live/data?since=${live.seq}`));
      const r = await live.inflight;
      if (!live.running) return;  // stopped while the answer was on its way
      take(r);
      clearError();
    } catch (e) {
      if (!live.running) return;
      live.running = false;
      $('live-stats').textContent = 'ended';
      return;
    }
    setTimeout(step, Math.max(0, 33 - (performance.now() - sent)));
  };
  step();
}

function take(r) {
  if (r.bucket_seconds !== live.bucketSeconds) live.grid = null;
  live.columns = r.columns;
  live.bucketSeconds = r.bucket_seconds;
  if (live.width !== 2 * r.columns.length) resetRing(r.columns);
  for (let i = 0; i < r.buckets.length; i++) {
    const seq = r.seq - r.buckets.length + 1 + i, values = r.buckets[i];
    if (live.record.length < kRecordMost) live.record.push([seq, values]);
    if (!live.paused) putBucket(values);
    for (const v of values) { if (v < live.vmin) live.vmin = v; if (v > live.vmax) live.vmax = v; }
    live.points++;
  }
  live.seq = r.seq;
  live.updates++;
  const now = performance.now();
  if (now - live.lastCount >= 1000) {
    live.updateRate = live.updates * 1000 / (now - live.lastCount);
    live.updates = 0;
    live.lastCount = now;
  }
  const chart = $('chart');
  chart.dataset.points = live.points;
  chart.dataset.vmin = live.vmin;
  chart.dataset.vmax = live.vmax;
  $('live-stats').textContent = `${r.running ? 'running' : 'ended'} · ${Math.round(r.samples_per_second)} samples/s · ` +
    `rate ${r.rate.toFixed(1)} scans/s · pool ${r.pool} buffers · lost ${r.lost} samples · pool growth ${r.new_buffers} · ` +
    `${live.updateRate.toFixed(1)} updates/s`;
  if (!live.paused && r.buckets.length) redrawSoon();
}

// ---- the chart's drawing ----
const kPlot = { left: 56, bottom: 24, top: 8, right: 8 };
function redrawSoon() { if (!live.frame) live.frame = requestAnimationFrame(draw); }
function chartSpan() {
  return { low: Math.min(...live.columns.map((c) => c.low)), high: Math.max(...live.columns.map((c) => c.high)) };
}
// Seconds before the newest bucket of a window position (0 the oldest, kWindow the newest).
const ago = (position) => (kWindow - position) * live.bucketSeconds;

// Axes, grid and labels: drawn once into a canvas of their own, then copied under each trace.
function drawGrid(W, H) {
  const grid = el('canvas', { width: W, height: H }), g = grid.getContext('2d');
  const { low, high } = chartSpan(), { left, bottom, top, right } = kPlot;
  const y = (v) => top + (H - top - bottom) * (high - v) / (high - low || 1);
  g.font = '12px sans-serif';
  g.fillStyle = '#333';
  g.strokeStyle = '#e3e6ea';
  for (let i = 0; i <= 4; i++) {
    const v = low + (high - low) * i / 4;
    g.beginPath(); g.moveTo(left, y(v)); g.lineTo(W - right, y(v)); g.stroke();
    g.fillText(v.toFixed(2) + ' V', 2, y(v) + 4);
  }
  const { from, to } = live.view;
  g.fillText(`${ago(from).toFixed(3)} s ago`, left, H - 6);
  const newest = to === kWindow ? 'now' : `${ago(to).toFixed(3)} s ago`;
  g.fillText(newest, W - right - g.measureText(newest).width, H - 6);
  return grid;
}

function draw() {
  live.frame = 0;
  const began = performance.now();
  const canvas = $('chart'), g = canvas.getContext('2d');
  const W = canvas.width, H = canvas.height, { left, bottom, top, right } = kPlot;
  if (!live.grid) live.grid = drawGrid(W, H);
  g.clearRect(0, 0, W, H);
  g.drawImage(live.grid, 0, 0);
  const { low, high } = chartSpan(), scale = (H - top - bottom) / (high - low || 1);
  const { from, to } = live.view, xs = (W - left - right) / (to - from);
  const n = live.filled, oldest = (live.head - n + kWindow) % kWindow, ring = live.ring, width = live.width;
  const first = Math.max(0, Math.floor(from) - (kWindow - n)), last = Math.min(n, Math.ceil(to) - (kWindow - n));
  g.save();
  g.beginPath(); g.rect(left, 0, W - left - right, H); g.clip();
  for (let c = 0; c < live.columns.length; c++) {
    g.strokeStyle = kColours[c % 16];
    g.beginPath();
    // One polyline through each bucket's low and high: a single path strokes fastest.
    for (let i = first; i < last; i++) {
      const x = left + (kWindow - n + i - from) * xs, at = ((oldest + i) % kWindow) * width + 2 * c;
      const yLow = top + (high - ring[at]) * scale, yHigh = top + (high - ring[at + 1]) * scale;
      if (i === first) g.moveTo(x, yLow); else g.lineTo(x, yLow);
      g.lineTo(x + 0.5, yHigh);
    }
    g.stroke();
  }
  g.restore();
  canvas.dataset.redraws = ++live.redraws;
  live.drawMs += performance.now() - began;
  canvas.dataset.drawMs = live.drawMs.toFixed(1);  // time spent drawing, for measurements
}

// Zoom on time: a drag across the chart picks the span shown; "Reset zoom" shows the window.
function positionAt(event) {
  const canvas = $('chart'), box = canvas.getBoundingClientRect();
  const x = (event.clientX - box.left) * canvas.width / box.width;
  const { from, to } = live.view, plot = canvas.width - kPlot.left - kPlot.right;
  return from + (to - from) * Math.min(1, Math.max(0, (x - kPlot.left) / plot));
}
function setView(view) {
  live.view = view;
  live.grid = null;
  $('chart').dataset.view = `${view.from.toFixed(1)}-${view.to.toFixed(1)}`;
  if (live.columns.length) redrawSoon();
}
$('chart').onmousedown = (event) => { live.dragFrom = positionAt(event); };
$('chart').onmouseup = (event) => {
  if (live.dragFrom === null) return;
  const a = live.dragFrom, b = positionAt(event);
  live.dragFrom = null;
  if (Math.abs(b - a) >= 2) setView({ from: Math.min(a, b), to: Math.max(a, b) });  // fewer than 2 buckets: a click
};
$('live-unzoom').onclick = () => setView({ from: 0, to: kWindow });

pollDevices();
