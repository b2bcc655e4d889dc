"""Tests of acquisition.py against simulated devices, as an application's own suite would have
them: the travix pytest plugin plugs in the product (on each driver path), opens it, and adds
the device's request log to the report of a failing test."""

from __future__ import annotations

import time

import pytest

import travix
from acquisition import StreamLogger, average_scan, toggle_line
from travix.sim import Clock
from travix.testing import SimulatedProduct

ANALOG_IN = 0x8040    # 16 analog inputs
DIGITAL_IO = 0x8001   # four ports of eight lines


@pytest.mark.travix_product(ANALOG_IN)
def test_average_scan_gives_each_channel_in_volts(travix_sim: SimulatedProduct,
                                                  travix_device: travix.Device) -> None:
    levels = [-7.5, -1.25, 0.0, 4.0]
    for channel, volts in enumerate(levels):
        travix_sim.adc_volts(channel, volts)
    assert average_scan(travix_device, 0, 3) == pytest.approx(levels, abs=2e-3)
    travix_sim.adc_volts(2, 9.0)  # the next call sees the new level
    assert average_scan(travix_device, 2, 2)[0] == pytest.approx(9.0, abs=2e-3)


@pytest.mark.travix_product(ANALOG_IN)
def test_average_scan_refuses_no_scans(travix_device: travix.Device) -> None:
    with pytest.raises(ValueError):
        average_scan(travix_device, 0, 0, scans=0)


@pytest.mark.travix_product(ANALOG_IN)
def test_average_scan_reports_an_unplugged_device(travix_sim: SimulatedProduct,
                                                  travix_device: travix.Device) -> None:
    travix_sim.detach()
    with pytest.raises(travix.DeviceGone):
        average_scan(travix_device, 0, 3)


@pytest.mark.travix_product(DIGITAL_IO, name="DIO32")
@pytest.mark.parametrize("line, port, bit", [(0, 0, 0x01), (9, 1, 0x02), (31, 3, 0x80)])
def test_toggle_line_drives_only_its_own_line(travix_sim: SimulatedProduct, travix_device: travix.Device,
                                              line: int, port: int, bit: int) -> None:
    travix_device.dio.configure(outputs=0xFF, values=[0, 0, 0, 0])
    assert toggle_line(travix_device, line) is True
    assert travix_sim.read_memory("dio_out", 0, 4) == bytes(bit if p == port else 0 for p in range(4))
    assert toggle_line(travix_device, line) is False
    assert travix_sim.read_memory("dio_out", 0, 4) == bytes(4)


@pytest.mark.travix_product(DIGITAL_IO)
@pytest.mark.travix_paths("winusb")
def test_toggle_line_on_one_driver_path_only(travix_driver_path: str, travix_device: travix.Device) -> None:
    assert travix_driver_path == "winusb" and travix_device.info.driver_path == "winusb"
    travix_device.dio.configure(outputs=0xFF)
    assert toggle_line(travix_device, 5) is True


@pytest.mark.travix_product(ANALOG_IN)
def test_stream_logger_counts_ten_minutes_of_samples(travix_clock: Clock, travix_sim: SimulatedProduct,
                                                     travix_device: travix.Device) -> None:
    travix_sim.stream_mode("paced", 1600)  # the device makes its samples in (simulated) time
    logger = StreamLogger(travix_device, scans_per_second=1600, block_bytes=64000)
    expected = 10 * 60 * 1600              # thirty whole blocks of 32000 samples
    travix_clock.advance(seconds=10 * 60)  # ten minutes pass for the device, in a blink
    # The library's callback thread hands the blocks over in real time: wait for the last.
    deadline = time.monotonic() + 10
    while logger.blocks < 30 and time.monotonic() < deadline:
        time.sleep(0.005)
    logger.close()
    assert logger.samples == expected
    assert logger.blocks == 30 and logger.lost_blocks == 0
