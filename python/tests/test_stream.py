"""Continuous acquisition through the iterator and the callback."""

import time

import numpy as np
import pytest

import travix

RUNNING = 65535  # the simulated device's samples carry their number modulo this


def running_numbers(first: int, count: int) -> np.ndarray:
    return ((np.arange(count, dtype=np.int64) + first) % RUNNING).astype(np.uint16)


def test_a_stream_of_several_seconds_keeps_every_sample_in_order(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 400_000)
    received = []
    with dev.adc.stream(buffer=65536, queue=64) as stream:
        deadline = time.monotonic() + 3.0
        for block in stream:
            received.append(block)
            if time.monotonic() > deadline:
                break
    data = np.concatenate(received)
    assert data.size >= 600_000, "several seconds at a rate the host keeps up with"
    assert np.array_equal(data, running_numbers(0, data.size)), "nothing lost, doubled or reordered"
    assert stream.lost_blocks == 0 and sim.stream_status()["samplesDropped"] == 0


def test_a_clocked_stream_reports_the_rate_it_runs_at(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 1000)  # the clocked start sets its own rate
    with dev.adc.stream(rate=1000.0, buffer=512) as stream:
        assert stream.rate == pytest.approx(1000.0, rel=0.01)
        assert next(stream).size == 256
    status = sim.stream_status()
    assert status["clocked"] == 1 and status["rate"] > 0


def test_unplugging_mid_stream_raises_device_gone_after_the_blocks_that_came(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 200_000)
    received = []
    with pytest.raises(travix.DeviceGone):
        with dev.adc.stream(buffer=8192) as stream:
            for block in stream:
                received.append(block)
                if len(received) == 5:
                    sim.detach()
    data = np.concatenate(received)
    assert data.size >= 5 * 4096
    assert np.array_equal(data, running_numbers(0, data.size))


def test_a_callback_that_raises_does_not_crash_and_is_reported(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 100_000)
    calls = []

    def callback(block):
        calls.append(int(block[0]))
        if len(calls) == 3:
            raise ValueError("analysis failed")

    stream = dev.adc.stream(buffer=4096, callback=callback)
    deadline = time.monotonic() + 20
    while stream.blocks < 10 and time.monotonic() < deadline:
        time.sleep(0.01)
    with pytest.raises(travix.CallbackError) as info:
        stream.close()
    assert isinstance(info.value.__cause__, ValueError)
    assert len(calls) == 3 and calls == [0, 2048, 4096], "no calls after the exception"
    # The device and the library carry on.
    with dev.adc.stream(buffer=4096) as again:
        assert np.array_equal(next(again), running_numbers(0, 2048))


def test_a_consumer_too_slow_for_the_device_loses_whole_blocks_counted(adc_device):
    sim, dev = adc_device  # unpaced: the device delivers as fast as the library reads
    stream = dev.adc.stream(buffer=65536, queue=4)
    deadline = time.monotonic() + 20
    while stream.lost_blocks == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    with pytest.warns(travix.DataLossWarning):
        stream.close()
    assert stream.lost_blocks > 0 and stream.lost_samples == stream.lost_blocks * 32768
    kept = [next(stream) for _ in range(4)]  # the queue holds at most its four blocks
    assert all(np.array_equal(b, running_numbers(int(b[0]), b.size)) for b in kept)


def test_a_stream_on_a_busy_or_wrong_device_is_refused(adc_device):
    sim, dev = adc_device
    with pytest.raises(travix.BadArgument):
        dev.adc.stream(buffer=1000)  # not a multiple of 512
    sim.stream_mode("paced", 1000)
    with dev.adc.stream(buffer=512):
        with pytest.raises(travix.Busy):
            dev.adc.stream(buffer=512)


def test_each_block_carries_its_place_and_arrival_times(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 100_000)  # 2048-sample blocks about 20 ms apart
    started_mono, started_utc = time.monotonic_ns(), time.time_ns()
    with dev.adc.stream(buffer=4096) as stream:
        taken = []
        for block, info in stream.items():
            taken.append((block, info))
            if len(taken) == 20:
                break
    ended_mono, ended_utc = time.monotonic_ns(), time.time_ns()
    for n, (block, info) in enumerate(taken):
        assert (info.sequence, info.first_sample, info.lost_blocks, info.lost_samples) == (n, n * 2048, 0, 0)
        assert started_mono <= info.monotonic_ns <= ended_mono and started_utc <= info.utc_ns <= ended_utc
        assert block[0] == info.first_sample % RUNNING
    stamps = [info.monotonic_ns for _, info in taken]
    assert stamps == sorted(stamps)
    assert stamps[-1] - stamps[0] >= 19 * 20_480_000 // 2, "stamped at arrival, not when taken"


def test_the_blocks_after_a_loss_say_how_much_was_lost_before_them(adc_device):
    sim, dev = adc_device  # unpaced: a reader that sleeps loses blocks
    stream = dev.adc.stream(buffer=4096, queue=2)
    kept = []
    deadline = time.monotonic() + 20
    while len(kept) < 12 and time.monotonic() < deadline:
        block = stream.read(timeout=5.0)
        kept.append((block, stream.last_info))
        time.sleep(0.02)
    with pytest.warns(travix.DataLossWarning):
        stream.close()
    assert sum(info.lost_blocks for _, info in kept) > 0
    for (before, prev), (block, info) in zip(kept, kept[1:]):
        assert info.sequence == prev.sequence + 1 + info.lost_blocks
        assert info.first_sample == prev.first_sample + before.size + info.lost_samples
        assert block[0] == info.first_sample % RUNNING, "the counts are the ones the info describes"
    assert sum(info.lost_blocks for _, info in kept) <= stream.lost_blocks
