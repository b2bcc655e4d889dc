import pytest

import travix


@pytest.fixture
def counter_device():
    sim = travix.sim.attach(0x8001, serial=0xC7)  # three 8254 blocks
    with travix.open(serial=0xC7) as dev:
        yield sim, dev


def test_mode_and_load_reach_the_device(counter_device):
    sim, dev = counter_device
    assert len(dev.counters) == 9
    sim.log_clear()
    dev.counters[4].mode(2, count=1000)  # flat counter 4: block 1, counter 1
    request = [t for t in sim.log() if t.request == 0x23][-1]
    # control word counter 1, mode 2 in the high byte, block 1 in the low byte; count in the index
    assert (request.request_type, request.value, request.index) == (0x40, 0x7401, 1000)


def test_frozen_counter_reads_still_and_read_all_has_every_counter(counter_device):
    sim, dev = counter_device
    dev.counters[0].mode(2, count=50000)
    sim.counter_freeze(0, True)
    first = dev.counters[0].read()
    assert dev.counters[0].read() == first
    counts = dev.counters.read_all()
    assert counts.shape == (9,) and counts[0] == first
    count, status = dev.counters[0].status()
    assert count == first and (status >> 1) & 7 == 2


def test_output_frequency_reports_what_it_makes(counter_device):
    _, dev = counter_device
    made = dev.counters.output_frequency(1000.0)
    assert made == pytest.approx(1000.0, rel=0.01)
    with pytest.raises(travix.BadArgument):
        dev.counters.output_frequency(1000.0, block=3)
