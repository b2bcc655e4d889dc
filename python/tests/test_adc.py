import numpy as np
import pytest

import travix


def test_scan_gives_volts_and_counts_of_the_configured_channels(adc_device):
    sim, dev = adc_device
    dev.adc.set_range(1)  # bipolar, -10 to +10 V
    dev.adc.set_channels(0, 3)
    for channel, volts in enumerate((-5.0, 0.0, 2.5, 9.0)):
        sim.adc_volts(channel, volts)
    volts = dev.adc.scan()
    assert volts.dtype == np.float64 and volts.shape == (4,)
    assert volts == pytest.approx([-5.0, 0.0, 2.5, 9.0], abs=2e-3)
    counts = dev.adc.scan(volts=False)
    assert counts.dtype == np.uint16 and counts[1] == pytest.approx(32768, abs=2)


def test_acquire_returns_the_samples_in_scan_order(adc_device):
    sim, dev = adc_device
    dev.adc.set_channels(0, 1)
    dev.adc.set_oversample(0)
    sim.adc_counts(0, 111)
    sim.adc_sequence(1, [1, 2, 3])
    data = dev.adc.acquire(10)
    assert data.dtype == np.uint16
    assert list(data) == [111, 1, 111, 2, 111, 3, 111, 1, 111, 2]


def test_acquire_without_waiting_reports_progress(adc_device):
    sim, dev = adc_device
    sim.adc_counts(0, 5)
    job = dev.adc.acquire(100000, wait=False)
    assert 0.0 <= job.progress <= 1.0
    data = job.wait(timeout=30)
    assert job.done and job.progress == 1.0 and data.size == 100000
    sim.stream_mode("paced", 1000)
    with dev.adc.stream(buffer=512) as stream, pytest.raises(travix.Busy) as info:
        dev.adc.acquire(10)  # one acquisition per device at a time
    assert info.value.code == 4


def test_ring_reads_scans_in_volts(adc_device):
    sim, dev = adc_device
    dev.adc.set_range(0)  # unipolar 0 to 10 V
    dev.adc.set_channels(2, 4)
    dev.adc.set_oversample(0)
    sim.stream_mode("paced", 30000)
    sim.stream_pattern([6554, 13107, 19661])  # 1, 2 and 3 V on the 10 V range
    with dev.adc.ring(size=1 << 16) as ring:
        assert ring.width == 3
        scans = ring.read(50, timeout=-10)
    assert scans.shape == (50, 3)
    assert scans.mean(axis=0) == pytest.approx([1.0, 2.0, 3.0], abs=2e-3)


def test_adc_calls_on_a_device_without_adc_raise_not_supported():
    travix.sim.attach(0x8001, serial=3)
    with travix.open(serial=3) as dev, pytest.raises(travix.NotSupported):
        dev.adc.acquire(10)


def test_a_ring_read_too_late_reports_the_loss(adc_device):
    sim, dev = adc_device  # unpaced: the device overwrites the ring at once
    dev.adc.set_channels(0, 1)
    with dev.adc.ring(size=4096) as ring:
        with pytest.raises(travix.DataLost) as info:
            for _ in range(100):
                ring.read(10, timeout=0.01)
        assert info.value.code == 13 and info.value.function == "ADC_ReadData"
