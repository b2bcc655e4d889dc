#!/usr/bin/env python3
"""The Python stream iterator (plain and asyncio) against a C callback, on the same unpaced simulated device, in one
run, with 64 KiB blocks.

C: a callback compiled here (cc) that counts the bytes and checks the running sample number of
every sample, started with ADC_BulkContinuousCallbackStart. Python: adc.stream() iterated, the
running number of every sample checked with numpy. Both run for SECONDS and report MiB/s of
samples delivered; the Python figure counts only blocks the iterator received.

Usage: TRAVIX_LIBRARY=build/release/libtravix.so /usr/bin/python3 python/bench/bench_stream.py [seconds] [rounds]
"""

import asyncio
import ctypes as C
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import travix  # noqa: E402
from travix._library import PContCallback  # noqa: E402

BLOCK = 65536
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3

C_SOURCE = r"""
#include <stdint.h>
static volatile uint64_t bytes, wrong;
static uint32_t next;
void travix_bench_callback(uint16_t* buf, uint32_t size, uint32_t flags, uint32_t context) {
  (void)context;
  if (flags & 2u) return;
  for (uint32_t i = 0; i < size / 2; ++i) {
    wrong += buf[i] != next;
    next = next + 1 == 65535 ? 0 : next + 1;
  }
  bytes += size;
}
void travix_bench_reset(void) { bytes = 0; wrong = 0; next = 0; }
uint64_t travix_bench_bytes(void) { return bytes; }
uint64_t travix_bench_wrong(void) { return wrong; }
"""


def build_c_callback(folder: str):
    source = os.path.join(folder, "cb.c")
    shared = os.path.join(folder, "cb.so")
    Path(source).write_text(C_SOURCE)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shared, source], check=True)
    so = C.CDLL(shared)
    so.travix_bench_bytes.restype = C.c_uint64
    so.travix_bench_wrong.restype = C.c_uint64
    return so


def device():
    travix.sim.reset()
    sim = travix.sim.attach(0x8040, serial=0xBE7C)
    sim.log_capture(False)
    sim.stream_mode("unpaced")
    return sim, travix.open(serial=0xBE7C)


def run_c(so) -> float:
    sim, dev = device()
    so.travix_bench_reset()
    callback = PContCallback(C.cast(so.travix_bench_callback, C.c_void_p).value)
    L = travix.lib
    L.ADC_BulkContinuousCallbackStart(dev.index, BLOCK, 16, 0, callback)
    start = time.perf_counter()
    time.sleep(SECONDS)
    got = so.travix_bench_bytes()
    elapsed = time.perf_counter() - start
    L.ADC_BulkContinuousEnd(dev.index, None)
    assert so.travix_bench_wrong() == 0, "the C callback saw samples out of order"
    dev.close()
    return got / elapsed / 2**20


# The running numbers twice over: any block of up to 65535 samples is one slice of it.
RUNNING = (np.arange(2 * 65535) % 65535).astype(np.uint16)


def sequential(block: np.ndarray, first: int) -> bool:
    """The block holds the running numbers (mod 65535) from sample number `first` on."""
    start = first % 65535
    return bool(np.array_equal(block, RUNNING[start:start + block.size]))


def run_python() -> tuple[float, int]:
    sim, dev = device()
    got = 0
    with dev.adc.stream(buffer=BLOCK, queue=64) as stream:
        start = time.perf_counter()
        for block in stream:
            got += block.nbytes
            # Every sample checked, as the C callback does, with numpy: each block continues the
            # running number (mod 65535) from its first sample, and that first sample is the one
            # the block's place in the stream says (dropped blocks are counted in its info).
            info = stream.last_info
            assert info is not None
            if not sequential(block, info.first_sample):
                raise SystemExit("the Python stream saw samples out of order")
            if time.perf_counter() - start >= SECONDS:
                break
        elapsed = time.perf_counter() - start
        lost = stream.lost_blocks
    dev.close()
    return got / elapsed / 2**20, lost


def run_async() -> tuple[float, int]:
    """As run_python, with `async for` over adc.stream_async on an asyncio loop."""
    sim, dev = device()

    async def consume() -> tuple[float, int]:
        got = 0
        async with dev.adc.stream_async(buffer=BLOCK, queue=64) as stream:
            start = time.perf_counter()
            async for block in stream:
                got += block.nbytes
                info = stream.last_info
                assert info is not None
                if not sequential(block, info.first_sample):
                    raise SystemExit("the asyncio stream saw samples out of order")
                if time.perf_counter() - start >= SECONDS:
                    break
            elapsed = time.perf_counter() - start
        return got / elapsed / 2**20, stream.stream.lost_blocks

    result = asyncio.run(consume())
    dev.close()
    return result


def main():
    # The unpaced device outruns any reader: the streams' losses are expected, counted and shown.
    warnings.simplefilter("ignore", travix.DataLossWarning)
    print(f"library: {travix.library_path}")
    with tempfile.TemporaryDirectory() as folder:
        so = build_c_callback(folder)
        c_rates, py_rates, losses, async_rates, async_losses = [], [], [], [], []
        for _ in range(ROUNDS):
            c_rates.append(run_c(so))
            rate, lost = run_python()
            py_rates.append(rate)
            losses.append(lost)
            rate, lost = run_async()
            async_rates.append(rate)
            async_losses.append(lost)
    c, py, aio = statistics.median(c_rates), statistics.median(py_rates), statistics.median(async_rates)
    print(f"C callback        : {c:9.1f} MiB/s  (rounds: {', '.join(f'{r:.0f}' for r in c_rates)})")
    print(f"Python iterator   : {py:9.1f} MiB/s  (rounds: {', '.join(f'{r:.0f}' for r in py_rates)}; "
          f"blocks dropped per round: {losses})")
    print(f"Python asyncio    : {aio:9.1f} MiB/s  (rounds: {', '.join(f'{r:.0f}' for r in async_rates)}; "
          f"blocks dropped per round: {async_losses})")
    print(f"Python / C        : {py / c:9.2f}")
    print(f"asyncio / C       : {aio / c:9.2f}")
    travix.sim.reset()


if __name__ == "__main__":
    main()
