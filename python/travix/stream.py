"""Continuous acquisition as an iterator of numpy blocks, and the ring read in volts.

The library calls our C callback on its own callback thread, one buffer at a time. The callback
copies the buffer into a new numpy block and queues it; the queue is bounded, and a block that
finds it full is dropped and counted, so a slow consumer never blocks the library and memory
stays bounded. Nothing raised in Python ever reaches the C side.
"""

from __future__ import annotations

import asyncio
import atexit
import ctypes as C
import threading
import time
import warnings
from collections import deque
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Iterator, Union

import numpy as np
import numpy.typing as npt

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
                 callback: Callable[[Counts], object] | None, timeout: float | None,
                 full_wait: float = 0.002) -> None:
        self._adc = adc
        self._index = adc._device.index
        self._cond = threading.Condition()
        self._blocks: deque[tuple[Counts, BlockInfo]] = deque()
        self._lost_since = (0, 0)  # blocks, samples dropped since the last block kept
        self.last_info: BlockInfo | None = None  # the last block taken (or given to the callback)
        self._max_blocks = max(1, queue)
        # Who waits on the condition: the reader for a block, the library's thread for room. Blocks
        # go in and out of the deque without the lock (its append and popleft are atomic); the
        # lock is taken only to wait, or to wake one who waits.
        self._reader_waits = False
        self._room_wanted = False
        self._final = False
        self._ended = False
        self._user = callback
        self._timeout = timeout
        self._full_wait = full_wait
        self._closing = False
        # Called on the library's thread after a block is queued or the stream ends (stream_async).
        self._notify: Callable[[], None] | None = None
        self.buffer_bytes = buffer
        self.callback_error: BaseException | None = None
        self.blocks = 0          # blocks the library delivered
        self.samples = 0         # samples the library delivered
        self.lost_blocks = 0     # blocks dropped because the queue was full
        self.lost_samples = 0
        self.rate: float | None = None  # scans per second achieved (clocked streams)
        self._c_callback = PContCallback(self._on_buffer)  # kept alive while the stream runs
        L = lib()
        if rate is None:
            L.ADC_BulkContinuousCallbackStart(self._index, buffer, 0, 0, self._c_callback)
        else:
            hz = C.c_double(rate)
            L.ADC_BulkContinuousCallbackStartClocked(self._index, buffer, 0, 0, self._c_callback, C.byref(hz))
            self.rate = hz.value
        adc._running.add(self)
        _RUNNING.add(self)

    # -- the library's callback thread --------------------------------------------------------
    def _on_buffer(self, pbuf: int, size: int, flags: int, _context: int) -> None:
        try:
            if flags & CONT_FINAL:
                with self._cond:
                    self._final = True
                    self._cond.notify_all()
                self._wake()
                return
            if self._closing:  # what the device still held after the application stopped reading
                return
            count = size // 2
            info = BlockInfo(self.blocks, self.samples, time.monotonic_ns(), time.time_ns(), *self._lost_since)
            self.blocks += 1
            self.samples += count
            if self._user is not None:
                self.last_info = info
                self._deliver(pbuf, count)
                return
            # A full queue waits a little for the reader (the wait releases the interpreter, so
            # the reader runs instead of fighting this thread for it), then drops the block.
            if len(self._blocks) >= self._max_blocks:
                with self._cond:
                    self._room_wanted = True
                    self._cond.wait_for(self._has_room, self._full_wait)
                    self._room_wanted = False
            if len(self._blocks) >= self._max_blocks:
                self.lost_blocks += 1
                self.lost_samples += count
                self._lost_since = (self._lost_since[0] + 1, self._lost_since[1] + count)
                return
            self._lost_since = (0, 0)
            block = np.empty(count, np.uint16)
            C.memmove(block.ctypes.data, pbuf, count * 2)
            self._blocks.append((block, info))
            if self._reader_waits:  # set under the lock before the reader looks and waits
                with self._cond:
                    self._cond.notify_all()
            self._wake()
        except BaseException:  # noqa: BLE001 - never let anything unwind into the library
            pass

    def _wake(self) -> None:
        notify = self._notify
        if notify is not None:
            notify()

    def _has_room(self) -> bool:
        return len(self._blocks) < self._max_blocks

    def _deliver(self, pbuf: int, count: int) -> None:
        if self.callback_error is not None:
            return
        assert self._user is not None
        view = np.ctypeslib.as_array((C.c_uint16 * count).from_address(pbuf))
        try:
            self._user(view)
        except BaseException as exc:  # noqa: BLE001 - kept and raised by close()
            self.callback_error = exc

    # -- the application's side ----------------------------------------------------------------
    def __iter__(self) -> Iterator[Counts]:
        return self

    def __next__(self) -> Counts:
        if self._blocks:  # the usual case while a stream runs: no lock, no wait
            return self._pop()
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        with self._cond:
            self._reader_waits = True
            try:
                while not self._blocks and not self._final:
                    if deadline is not None and time.monotonic() >= deadline:
                        raise Timeout(1460, "stream", f"no block within {self._timeout} s")
                    self._cond.wait(0.1)
            finally:
                self._reader_waits = False
        if self._blocks:
            return self._pop()
        self.close()
        raise StopIteration

    def _pop(self) -> Counts:
        block, self.last_info = self._blocks.popleft()
        if self._room_wanted:  # the library's thread waits for room
            with self._cond:
                self._cond.notify_all()
        return block

    def items(self) -> Iterator[tuple[Counts, BlockInfo]]:
        """Iterates (block, BlockInfo): the block's place, arrival times and the loss before it."""
        for block in self:
            assert self.last_info is not None
            yield block, self.last_info

    def _take_nowait(self) -> tuple[Counts | None, bool]:
        """(the next block or None, whether the acquisition has ended)."""
        if self._blocks:
            return self._pop(), False
        with self._cond:
            if self._blocks:
                return self._pop(), False
            return None, self._final

    def read(self, timeout: float | None = None) -> Counts | None:
        """The next block, or None when the stream has ended."""
        saved, self._timeout = self._timeout, timeout
        try:
            return next(self)
        except StopIteration:
            return None
        finally:
            self._timeout = saved

    @property
    def pending(self) -> int:
        with self._cond:
            return len(self._blocks)

    def close(self) -> None:
        """Ends the acquisition (the library delivers what the device still held) and raises the
        error that ended it early, if any, then a Python callback's exception."""
        if self._ended:
            return
        self._ended = True
        self._closing = True
        self._adc._running.discard(self)
        _RUNNING.discard(self)
        L = lib()
        status = C.c_uint32(0)
        code = L.raw.ADC_BulkContinuousEnd(self._index, C.byref(status))
        if code:
            raise L.error(code, "ADC_BulkContinuousEnd")
        if status.value:
            raise L.error(status.value, "ADC_BulkContinuousCallbackStart")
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
    """adc.stream_async(...): `async for block in ...` on an asyncio loop. The library's thread
    queues each block as the plain stream does and wakes the loop (one call_soon_threadsafe
    while the loop has not yet run the previous one), so no thread waits per block. Cancelling
    the task that iterates, leaving `async with`, or aclose() ends the acquisition."""

    def __init__(self, start: Callable[[], Stream], timeout: float | None) -> None:
        self._loop = asyncio.get_running_loop()  # first: outside a loop, nothing is started
        self._timeout = timeout
        self._event = asyncio.Event()
        self._wake_pending = False
        self._stream = start()
        self._stream._notify = self._wake

    @property
    def stream(self) -> Stream:
        """The underlying stream: its counters (blocks, samples, lost_blocks) and rate."""
        return self._stream

    @property
    def last_info(self) -> BlockInfo | None:
        """The BlockInfo of the last block taken."""
        return self._stream.last_info

    # -- the library's callback thread --------------------------------------------------------
    def _wake(self) -> None:
        if self._wake_pending:
            return
        self._wake_pending = True
        try:
            self._loop.call_soon_threadsafe(self._set)
        except RuntimeError:  # the loop was closed: nobody waits any more
            pass

    def _set(self) -> None:
        self._wake_pending = False  # before set(): a block queued after this wakes again
        self._event.set()

    # -- the loop's side -----------------------------------------------------------------------
    def __aiter__(self) -> AsyncStream:
        return self

    async def __anext__(self) -> Counts:
        try:
            while True:
                self._event.clear()  # before looking, so a block queued meanwhile sets it again
                block, ended = self._stream._take_nowait()
                if block is not None:
                    return block
                if ended:
                    self._stream.close()
                    raise StopAsyncIteration
                try:
                    await asyncio.wait_for(self._event.wait(), self._timeout)
                except asyncio.TimeoutError:
                    raise Timeout(1460, "stream", f"no block within {self._timeout} s") from None
        except asyncio.CancelledError:
            self._end_quietly()
            raise

    def _end_quietly(self) -> None:
        try:
            self._stream.close()
        except Exception:  # noqa: BLE001 - cancelled: the cancellation is what the caller sees
            pass

    async def aclose(self) -> None:
        self._stream.close()

    async def __aenter__(self) -> AsyncStream:
        return self

    async def __aexit__(self, *exc: Any) -> None:
        if exc[0] is None:
            self._stream.close()
        else:
            self._end_quietly()
