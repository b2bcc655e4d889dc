import numpy as np
import pytest

import travix


def test_immediate_writes_set_the_outputs():
    sim = travix.sim.attach(0x8060, serial=0xDAC)  # sixteen immediate channels
    with travix.open(serial=0xDAC) as dev:
        dev.dac.write(3, 0x1234)
        dev.dac.write({0: 100, 5: 200, 0xF: 0xFFF})
        outputs = sim.dac_outputs(16)
        assert (outputs[0], outputs[3], outputs[5], outputs[15]) == (100, 0x1234, 200, 0xFFF)
        with pytest.raises(travix.BadArgument):
            dev.dac.write(16, 1)


def test_a_waveform_streams_every_point_and_ends_the_stream():
    sim = travix.sim.attach(0x4001, serial=0xD5)
    t = np.arange(3000)
    waveform = np.stack([2048 + 2000 * np.sin(2 * np.pi * t / 300), t % 4096], axis=1).astype(np.uint16)
    with travix.open(serial=0xD5) as dev:
        rate = dev.dac.stream(waveform, rate=100_000)
    assert rate == pytest.approx(100_000, rel=0.01)
    state = sim.dac_state()
    assert state["words"] == waveform.size and state["points"] == 3000
    assert state["streamEnds"] == 1 and state["clockRunning"] == 1
    assert state["divisor"] == 120  # 12 MHz / 100 kHz


def test_dac_stream_on_a_device_without_one_is_not_supported():
    travix.sim.attach(0x8001, serial=0xD6)
    with travix.open(serial=0xD6) as dev, pytest.raises(travix.NotSupported):
        dev.dac.stream(np.zeros(10, np.uint16), rate=1000)
