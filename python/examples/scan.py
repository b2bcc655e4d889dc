#!/usr/bin/env python3
"""One scan of four analog inputs in volts, from a simulated 16-channel analog input device.

With real hardware, drop the travix.sim lines and open your device with travix.open(...).
"""

import travix

sim = travix.sim.attach(0x8040, serial=0x5CA1, name="scan example")
for channel, level in enumerate((-7.5, -1.25, 0.5, 4.0)):
    sim.adc_volts(channel, level)  # what the simulated inputs see

print("library:", travix.library_path)
print("devices:", travix.devices())
with travix.open(serial=0x5CA1) as dev:
    dev.adc.set_range(1)          # range code 1: bipolar, -10 to +10 V
    dev.adc.set_channels(0, 3)
    volts = dev.adc.scan()         # numpy float64, one value per channel
    for channel, value in enumerate(volts):
        print(f"channel {channel}: {value:+.4f} V")
sim.detach()
