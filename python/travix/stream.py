"""Continuous acquisition as an iterator of numpy blocks, and the ring read in volts.

An iterated stream is the library's block-queue acquisition: the library keeps the blocks in a
bounded queue (a block that finds it full is dropped and counted, so a slow consumer never
blocks the library and memory stays bounded) and the iterator takes each with one call that
releases the interpreter while it waits; no Python runs on the library's threads. A stream with a
callback has the library call it on its callback thread. Nothing raised in Python ever reaches
the C side.
"""

from __future__ import annotations

import asyncio
import atexit
import ctypes as C
import time
import warnings
from collections import deque
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Iterator, Union

import numpy as np
import numpy.typing as npt

from . import _structs
from ._library import PContCallback, lib
from .errors import CallbackError, DataLost, Timeout

if TYPE_CHECKING:
    from .adc import Adc

CONT_FINAL = 2
Counts = npt.NDArray[np.uint16]

# Acquisitions still running when the interpreter exits are ended first: the library's callback
# thread must not call into an interpreter that is shutting down.
_RUNNING: set[Union[Stream, Ring]] = set()


@atexit.register
def _end_running() -> None:
    for job in list(_RUNNING):
        try:
            job.close()
        except Exception:  # noqa: BLE001 - exiting anyway
            pass


class DataLossWarning(UserWarning):
    """A stream dropped blocks because they were not taken from its queue in time."""


@dataclass(frozen=True)
class BlockInfo:
    """Where a block stands in its stream, when it arrived, and what was lost just before it."""
    sequence: int       # its number among the blocks the library delivered, from 0
    first_sample: int   # the stream's number of its first sample, from 0
    monotonic_ns: int   # the host's time.monotonic_ns() when the library handed it over
    utc_ns: int         # time.time_ns() (UTC) at the same moment
    lost_blocks: int    # blocks dropped (the queue was full) between the previous block kept and this one
    lost_samples: int   # the samples of those blocks


class Stream:
    """adc.stream(...): iterate for numpy uint16 blocks (the counts in the order the ADC
    configuration block produces them). Ends on close(), on leaving the with block, or when the
    acquisition ends by itself (a transfer error, e.g. the device was unplugged: the error is
    raised when the last block has been taken)."""

    def __init__(self, adc: Adc, rate: float | None, buffer: int, queue: int,
                 callback: Callable[[Counts], object] | None, timeout: float | None) -> None:
        self._adc = adc
        self._index = adc._device.index
        self.last_info: BlockInfo | None = None  # the last block taken (or given to the callback)
        self._user = callback
        self._timeout = timeout
        self._closing = False
        self._ended = False
        self.buffer_bytes = buffer
        self.callback_error: BaseException | None = None
        self.rate: float | None = None  # scans per second achieved (clocked streams)
        self._info = _structs.TTravixBlockInfo()
        self._final_status: _structs.TTravixBlockQueueStatus | None = None
        # A callback's stream counts on the library's callback thread; an iterated one asks the
        # library's queue.
        self._counts = [0, 0]  # blocks, samples given to the callback
        L = lib()
        hz = C.c_double(rate or 0.0)
        if callback is None:
            # The library queues the blocks; the iterator takes them with one call each, and no
            # Python runs on the library's threads.
            L.TRAVIX_BlockQueueStart(self._index, buffer, max(1, queue), None if rate is None else C.byref(hz))
        else:
            self._c_callback = PContCallback(self._on_buffer)  # kept alive while the stream runs
            if rate is None:
                L.ADC_BulkContinuousCallbackStart(self._index, buffer, 0, 0, self._c_callback)
            else:
                L.ADC_BulkContinuousCallbackStartClocked(self._index, buffer, 0, 0, self._c_callback, C.byref(hz))
        if rate is not None:
            self.rate = hz.value
        adc._running.add(self)
        _RUNNING.add(self)

    # -- counters ------------------------------------------------------------------------------
    def _status(self) -> _structs.TTravixBlockQueueStatus:
        if self._final_status is not None:
            return self._final_status
        status = _structs.TTravixBlockQueueStatus()
        if self._user is None:
            lib().raw.TRAVIX_BlockQueueStatus(self._index, C.byref(status))
        return status

    @property
    def blocks(self) -> int:
        """Blocks the library delivered (dropped ones counted)."""
        return self._counts[0] if self._user is not None else int(self._status().blocks)

    @property
    def samples(self) -> int:
        """Samples the library delivered (dropped ones counted)."""
        return self._counts[1] if self._user is not None else int(self._status().samples)

    @property
    def lost_blocks(self) -> int:
        """Blocks dropped because the queue was full."""
        return int(self._status().droppedBlocks)

    @property
    def lost_samples(self) -> int:
        return int(self._status().droppedSamples)

    @property
    def pending(self) -> int:
        """Blocks queued and not yet taken."""
        return int(self._status().queued)

    # -- the library's callback thread (streams with a callback) -------------------------------
    def _on_buffer(self, pbuf: int, size: int, flags: int, _context: int) -> None:
        try:
            if flags & CONT_FINAL or self._closing:
                return
            assert self._user is not None
            count = size // 2
            info = BlockInfo(self._counts[0], self._counts[1], time.monotonic_ns(), time.time_ns(), 0, 0)
            self._counts[0] += 1
            self._counts[1] += count
            if self.callback_error is not None:  # no calls after the callback raised
                return
            self.last_info = info
            view = np.ctypeslib.as_array((C.c_uint16 * count).from_address(pbuf))
            try:
                self._user(view)
            except BaseException as exc:  # noqa: BLE001 - kept and raised by close()
                self.callback_error = exc
        except BaseException:  # noqa: BLE001 - never let anything unwind into the library
            pass

    # -- the application's side ----------------------------------------------------------------
    def _take(self, wait_ms: int) -> tuple[Counts | None, int]:
        """One take from the library's queue: (the block or None, the take's code)."""
        block = np.empty(self.buffer_bytes // 2, np.uint16)
        info = self._info
        code = lib().raw.TRAVIX_BlockQueueTake(self._index, block.ctypes.data, self.buffer_bytes,
                                               C.byref(info), wait_ms)
        if code:
            return None, int(code)
        self.last_info = BlockInfo(int(info.index), int(info.firstSample), int(info.arrivalMonotonicNs),
                                   int(info.arrivalUtcNs), int(info.droppedBlocks), int(info.droppedSamples))
        count = info.bytes // 2
        return (block if count == block.size else block[:count]), 0

    def _next_or_none(self, timeout: float | None, stop: Callable[[], bool] | None = None) -> Counts | None:
        """The next block; None once the acquisition has ended and every block was taken (or
        when `stop` says so). Waits in short takes, so an interrupt is seen between them."""
        if self._user is not None:
            raise TypeError("a stream with a callback hands its blocks to the callback")
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            wait_ms = 100 if deadline is None else max(0, min(100, int((deadline - time.monotonic()) * 1000)))
            block, code = self._take(wait_ms)
            if block is not None:
                return block
            if code == 38:
                return None
            if code != 121:
                raise lib().error(code, "TRAVIX_BlockQueueTake")
            if stop is not None and stop():
                return None
            if deadline is not None and time.monotonic() >= deadline:
                raise Timeout(1460, "stream", f"no block within {timeout} s")

    def __iter__(self) -> Iterator[Counts]:
        return self

    def __next__(self) -> Counts:
        block = self._next_or_none(self._timeout)
        if block is None:
            self.close()
            raise StopIteration
        return block

    def items(self) -> Iterator[tuple[Counts, BlockInfo]]:
        """Iterates (block, BlockInfo): the block's place, arrival times and the loss before it."""
        for block in self:
            assert self.last_info is not None
            yield block, self.last_info

    def read(self, timeout: float | None = None) -> Counts | None:
        """The next block, or None when the stream has ended."""
        saved, self._timeout = self._timeout, timeout
        try:
            return next(self)
        except StopIteration:
            return None
        finally:
            self._timeout = saved

    def close(self) -> None:
        """Ends the acquisition (what the device still held is queued, and can still be taken)
        and raises the error that ended it early, if any, then a Python callback's exception."""
        if self._ended:
            return
        self._ended = True
        self._closing = True
        self._adc._running.discard(self)
        _RUNNING.discard(self)
        L = lib()
        status = C.c_uint32(0)
        code = L.raw.ADC_BulkContinuousEnd(self._index, C.byref(status))
        if self._user is None:
            self._final_status = self._status()
        if code:
            raise L.error(code, "ADC_BulkContinuousEnd")
        if status.value:
            raise L.error(status.value, "TRAVIX_BlockQueueStart" if self._user is None
                          else "ADC_BulkContinuousCallbackStart")
        if self.callback_error is not None:
            raise CallbackError(1359, "stream callback",
                                f"the stream's callback raised {self.callback_error!r}") from self.callback_error
        if self.lost_blocks:
            warnings.warn(f"stream dropped {self.lost_blocks} blocks ({self.lost_samples} samples): "
                          "read faster or give a larger queue", DataLossWarning, stacklevel=2)

    def __enter__(self) -> Stream:
        return self

    def __exit__(self, *exc: Any) -> None:
        if exc[0] is None:
            self.close()
        else:  # already unwinding: end the acquisition, keep the first error
            try:
                self.close()
            except Exception:  # noqa: BLE001
                pass


class Ring:
    """adc.ring(...): the library copies the acquisition into a ring; read() takes whole scans
    in volts, an array of shape (scans, channels per scan)."""

    def __init__(self, adc: Adc, size: int, packets: int) -> None:
        self._adc = adc
        self._index = adc._device.index
        self._config = adc.config_array()
        self.width = adc.scan_width(self._config)
        lib().ADC_BulkContinuousRingStart(self._index, size, packets)
        self._ended = False
        adc._running.add(self)
        _RUNNING.add(self)

    def read(self, scans: int, timeout: float = 1.0) -> npt.NDArray[np.float64]:
        """Up to `scans` scans: timeout 0 takes what is there, above 0 waits up to that long,
        below 0 waits for all or raises Timeout. Raises DataLost when the application read too
        slowly and scans were overwritten (the next read goes on with whole scans)."""
        L = lib()
        data = np.zeros((max(scans, 1), self.width), np.float64)
        count = C.c_uint32(scans)
        code = L.raw.ADC_ReadData(self._index, self._config.ctypes.data, C.byref(count),
                                  data.ctypes.data, float(timeout))
        if code == 13:
            raise DataLost(13, "ADC_ReadData", L.error_text(13) + ": scans were overwritten before they were read")
        if code == 1460 and timeout >= 0:
            return data[:0]
        L.check(code, "ADC_ReadData")
        return data[: count.value]

    def close(self) -> None:
        if self._ended:
            return
        self._ended = True
        self._adc._running.discard(self)
        _RUNNING.discard(self)
        status = C.c_uint32(0)
        L = lib()
        L.ADC_BulkContinuousEnd(self._index, C.byref(status))
        L.check(status.value, "ADC_BulkContinuousRingStart")

    def __enter__(self) -> Ring:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class AsyncStream:
    """adc.stream_async(...): `async for block in ...` on an asyncio loop. Blocks already queued
    by the library are taken on the loop without waiting; only when none is there does one
    thread of the loop's executor wait for the next ones and bring back all that came, so no
    thread waits per block. Cancelling the task that iterates, leaving `async with`, or aclose()
    ends the acquisition."""

    _BATCH = 64  # blocks one wait in the executor brings back at most

    def __init__(self, start: Callable[[], Stream], timeout: float | None) -> None:
        self._loop = asyncio.get_running_loop()  # first: outside a loop, nothing is started
        self._timeout = timeout
        self._ready: deque[tuple[Counts, BlockInfo | None]] = deque()
        self._done = False  # the acquisition has ended and every block was taken
        self._stop = False  # the iterating task was cancelled: the executor's wait gives up
        self._stream = start()

    @property
    def stream(self) -> Stream:
        """The underlying stream: its counters (blocks, samples, lost_blocks) and rate."""
        return self._stream

    @property
    def last_info(self) -> BlockInfo | None:
        """The BlockInfo of the last block taken."""
        return self._stream.last_info

    # -- the executor's thread -----------------------------------------------------------------
    def _wait_for_blocks(self, timeout: float | None) -> tuple[list[tuple[Counts, BlockInfo | None]], bool]:
        """Waits for a block, then takes what else is queued; (the blocks, whether it ended)."""
        got: list[tuple[Counts, BlockInfo | None]] = []
        block = self._stream._next_or_none(timeout, lambda: self._stop)
        if block is None:
            return got, not self._stop
        got.append((block, self._stream.last_info))
        while len(got) < self._BATCH:
            block, code = self._stream._take(0)
            if block is None:
                return got, code == 38
            got.append((block, self._stream.last_info))
        return got, False

    # -- the loop's side -----------------------------------------------------------------------
    def __aiter__(self) -> AsyncStream:
        return self

    async def __anext__(self) -> Counts:
        try:
            if not self._ready and not self._done:
                block, code = self._stream._take(0)  # the usual case at speed: already queued
                if block is not None:
                    return block
                if code == 38:
                    self._done = True
                elif code != 121:
                    raise lib().error(code, "TRAVIX_BlockQueueTake")
                else:
                    got, self._done = await self._loop.run_in_executor(None, self._wait_for_blocks, self._timeout)
                    self._ready.extend(got)
            if self._ready:
                block, self._stream.last_info = self._ready.popleft()
                return block
            self._stream.close()
            raise StopAsyncIteration
        except asyncio.CancelledError:
            self._stop = True
            self._end_quietly()
            raise

    def _end_quietly(self) -> None:
        try:
            self._stream.close()
        except Exception:  # noqa: BLE001 - cancelled: the cancellation is what the caller sees
            pass

    async def aclose(self) -> None:
        self._stop = True
        self._stream.close()

    async def __aenter__(self) -> AsyncStream:
        return self

    async def __aexit__(self, *exc: Any) -> None:
        self._stop = True
        if exc[0] is None:
            self._stream.close()
        else:
            self._end_quietly()
