#!/usr/bin/env python3
"""Streams a two-channel waveform (a sine and a ramp) to a simulated analog output device and
shows what the device received."""

import numpy as np

import travix

POINTS = 4000
sim = travix.sim.attach(0x4001, serial=0xDAC1, name="DAC example")
t = np.arange(POINTS)
sine = 2048 + np.round(2000 * np.sin(2 * np.pi * t / 400))   # 12-bit counts
ramp = (t * 4096 // POINTS)
waveform = np.stack([sine, ramp], axis=1).astype(np.uint16)   # shape (points, channels)

with travix.open(serial=0xDAC1) as dev:
    rate = dev.dac.stream(waveform, rate=50_000)
    print(f"streamed {POINTS} points of 2 channels at {rate:.1f} Hz")
state = sim.dac_state()
print(f"the device received {state['words']} samples, {state['points']} points, "
      f"{state['streamEnds']} end of stream")
sim.detach()
