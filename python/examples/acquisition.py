#!/usr/bin/env python3
"""Application code as a user of travix writes it: an averaged analog scan, a digital line
that toggles, and a logger that keeps count of a clocked stream. test_acquisition.py tests it against simulated devices with the travix pytest
plugin; run alone, it uses a simulated device too.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

import travix


def average_scan(dev: travix.Device, first: int, last: int, scans: int = 8) -> npt.NDArray[np.float64]:
    """The mean of `scans` scans of channels first..last, in volts, on the -10 to +10 V range."""
    if scans < 1:
        raise ValueError("average at least one scan")
    dev.adc.set_range(1)
    dev.adc.set_channels(first, last)
    total = np.zeros(last - first + 1)
    for _ in range(scans):
        total += dev.adc.scan()
    return total / scans


def toggle_line(dev: travix.Device, line: int) -> bool:
    """Drives a digital output line to the other level; returns the new level."""
    level = not dev.dio.lines[line].read()
    dev.dio.lines[line].write(level)
    return level


class StreamLogger:
    """Counts the samples of a clocked stream of channel 0 as they come, until close()."""

    def __init__(self, dev: travix.Device, scans_per_second: float, block_bytes: int = 65536) -> None:
        self.samples = 0
        self.blocks = 0
        dev.adc.set_channels(0, 0)
        self._stream = dev.adc.stream(rate=scans_per_second, buffer=block_bytes, callback=self._on_block)

    def _on_block(self, block: npt.NDArray[np.uint16]) -> None:
        self.samples += len(block)
        self.blocks += 1

    @property
    def lost_blocks(self) -> int:
        return self._stream.lost_blocks

    def close(self) -> None:
        self._stream.close()


if __name__ == "__main__":
    sim = travix.sim.attach(0x8040, serial=0xA7E, name="acquisition example")
    sim.adc_volts(0, 2.5)
    with travix.open(serial=0xA7E) as dev:
        print("mean of 8 scans:", average_scan(dev, 0, 1))
    sim.detach()
