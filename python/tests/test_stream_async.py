"""adc.stream_async: blocks on an asyncio loop, with the loop free meanwhile and cancellation
ending the acquisition."""

import asyncio
import threading

import numpy as np
import pytest

import travix

RUNNING = 65535  # the simulated device's samples carry their number modulo this
LIMIT = 20.0     # seconds any one wait may take


def running_numbers(first, count):
    return ((np.arange(count, dtype=np.int64) + first) % RUNNING).astype(np.uint16)


@pytest.mark.asyncio
async def test_blocks_arrive_in_order_while_the_loop_stays_free(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 200_000)
    ticks = 0

    async def ticker():
        nonlocal ticks
        while True:
            await asyncio.sleep(0.001)
            ticks += 1

    async def consume():
        received, threads = [], []
        async with dev.adc.stream_async(buffer=8192, timeout=5.0) as stream:
            async for block in stream:
                received.append(block)
                threads.append(threading.active_count())
                assert stream.last_info.first_sample == sum(b.size for b in received[:-1])
                if len(received) == 60:
                    break
        return received, threads

    tick_task = asyncio.create_task(ticker())
    received, threads = await asyncio.wait_for(consume(), LIMIT)
    tick_task.cancel()
    data = np.concatenate(received)
    assert np.array_equal(data, running_numbers(0, data.size)), "nothing lost, doubled or reordered"
    assert ticks > 10, "the loop ran other tasks while waiting for blocks"
    assert max(threads) == min(threads), "no thread started per block"
    assert sim.stream_status()["running"] == 0, "leaving async with ended the acquisition"


@pytest.mark.asyncio
async def test_cancelling_the_consumer_ends_the_stream_and_frees_the_device(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 100_000)
    first = asyncio.Event()

    async def consume():
        async for _ in dev.adc.stream_async(buffer=4096):
            first.set()

    task = asyncio.create_task(consume())
    await asyncio.wait_for(first.wait(), LIMIT)
    task.cancel()
    with pytest.raises(asyncio.CancelledError):
        await asyncio.wait_for(task, LIMIT)
    assert sim.stream_status()["running"] == 0
    async with dev.adc.stream_async(buffer=4096, timeout=5.0) as again:  # not Busy
        block = await asyncio.wait_for(again.__anext__(), LIMIT)
        assert np.array_equal(block, running_numbers(0, 2048))


@pytest.mark.asyncio
async def test_unplugging_raises_device_gone_after_the_blocks_that_came(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 200_000)
    received = []

    async def consume():
        async for block in dev.adc.stream_async(buffer=8192, timeout=5.0):
            received.append(block)
            if len(received) == 5:
                sim.detach()

    with pytest.raises(travix.DeviceGone):
        await asyncio.wait_for(consume(), LIMIT)
    data = np.concatenate(received)
    assert data.size >= 5 * 4096 and np.array_equal(data, running_numbers(0, data.size))


@pytest.mark.asyncio
async def test_a_silent_device_times_out(adc_device):
    sim, dev = adc_device
    sim.stream_mode("silent")
    async with dev.adc.stream_async(buffer=512, timeout=0.2) as stream:
        with pytest.raises(travix.Timeout):
            await asyncio.wait_for(stream.__anext__(), LIMIT)


def test_outside_an_event_loop_nothing_is_started(adc_device):
    sim, dev = adc_device
    sim.stream_mode("paced", 1000)
    with pytest.raises(RuntimeError):
        dev.adc.stream_async(buffer=512)
    assert sim.stream_status()["starts"] == 0
    with dev.adc.stream(buffer=512) as stream:  # the device is free
        assert next(stream).size == 256
