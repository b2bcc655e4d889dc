#!/usr/bin/env python3
"""Streams two seconds of a simulated 1 kHz sine and plots the first milliseconds to a PNG.

Usage: stream_plot.py [output.png]   (default: stream.png in the current folder)
"""

import sys

import matplotlib  # type: ignore[import]  # ships no type information

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # type: ignore[import]  # noqa: E402
import numpy as np  # noqa: E402

import travix  # noqa: E402

RATE = 100_000          # samples per second
SECONDS = 2.0
out = sys.argv[1] if len(sys.argv) > 1 else "stream.png"

# A simulated device that streams a 1 kHz sine of 8 V amplitude at RATE samples per second,
# counts on the bipolar +-10 V range (0 V is 32768).
sim = travix.sim.attach(0x8040, serial=0x57E, name="stream example")
t = np.arange(RATE // 1000) / RATE
sim.stream_pattern(32768 + np.round(8.0 / 10.0 * 32767 * np.sin(2 * np.pi * 1000 * t)))
sim.stream_mode("paced", RATE)

blocks = []
with travix.open(serial=0x57E) as dev:
    dev.adc.set_range(1)
    with dev.adc.stream(buffer=65536) as stream:
        for block in stream:
            blocks.append(block)
            if sum(b.size for b in blocks) >= RATE * SECONDS:
                break
    print(f"{stream.samples} samples in {stream.blocks} blocks, {stream.lost_blocks} blocks lost")
sim.detach()

counts = np.concatenate(blocks)
volts = (counts / 65536.0 * 2 - 1) * 10  # bipolar +-10 V
shown = volts[: RATE // 200]                # the first 5 ms
ms = np.arange(shown.size) / RATE * 1000

fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6), constrained_layout=True)
top.plot(ms, shown, color="tab:blue", linewidth=1.2)
top.set(title="Simulated 1 kHz sine, first 5 ms", xlabel="time (ms)", ylabel="volts", ylim=(-10, 10))
top.grid(True, alpha=0.4)
spectrum = np.abs(np.fft.rfft(volts[:RATE] * np.hanning(RATE))) / (RATE / 4)
freq = np.fft.rfftfreq(RATE, 1 / RATE)
bottom.semilogy(freq / 1000, spectrum + 1e-9, color="tab:orange", linewidth=1)
bottom.set(title=f"Spectrum of the first second ({counts.size} samples streamed)", xlabel="frequency (kHz)",
           ylabel="amplitude (V)", xlim=(0, 10), ylim=(1e-6, 20))
bottom.grid(True, which="both", alpha=0.3)
fig.savefig(out, dpi=100)
print("written", out)
