// ---- waveform generator (analog-output tab, devices with a DAC stream) ----
function showWave(tab) {
  const field = (label, id, value, props = {}) => {
    const input = el('input', { type: 'number', id, value, ...props });
    return [el('label', {}, label, ' ', input), input];
  };
  const shape = el('select', { id: 'wave-shape' }, ...['sine', 'square', 'ramp'].map((s) => el('option', { value: s, textContent: s })));
  const [hzLabel, hz] = field('Frequency (Hz)', 'wave-hz', 50, { min: 0.001 });
  const [ampLabel, amplitude] = field('Amplitude (counts)', 'wave-amplitude', 2000, { min: 0, max: 2048 });
  const [offLabel, offset] = field('Offset (counts)', 'wave-offset', 2048, { min: 0, max: 4095 });
  const [chLabel, channels] = field('Channels', 'wave-channels', 1, { min: 1, max: 8 });
  const status = el('span', { id: 'wave-status', className: 'muted', textContent: 'stopped' });
  const start = el('button', { textContent: 'Start', id: 'wave-start' });
  start.onclick = () => post(dev('/dac/wave/start'), { shape: shape.value, hz: Number(hz.value), amplitude: Number(amplitude.value),
                                                        offset: Number(offset.value), channels: Number(channels.value) }).catch(() => {});
  const stop = el('button', { textContent: 'Stop', id: 'wave-stop' });
  stop.onclick = () => post(dev('/dac/wave/stop')).catch(() => {});
  tab.append(el('h3', { textContent: 'Waveform generator (DAC stream, 12-bit counts)' }),
             el('div', { className: 'row' }, shape, hzLabel, ampLabel, offLabel, chLabel, start, stop),
             el('div', { className: 'row' }, status));
  let shown = null;
  every(500, async () => {
    const w = await api(dev('/dac/wave'));
    status.textContent = w.running ? `playing ${w.shape} at ${w.hz} Hz on ${w.channels} channel(s), ${Math.round(w.rate)} points/s, ` +
                                     `${w.points} points queued` : 'stopped';
    // An error that stopped the wave is shown once, with its code and text.
    const error = w.error ? `${w.error.code}` : null;
    if (error && error !== shown) showError(w.error);
    if (w.error) status.textContent = `stopped by error ${w.error.code}`;
    shown = error;
  });
}
