"""Analog input: the configuration block, scans, bulk acquisitions, streams and the ring."""

from __future__ import annotations

import ctypes as C
import time
from typing import TYPE_CHECKING, Any, Callable, Literal, Union, overload

import numpy as np
import numpy.typing as npt

from ._buffers import addr, u8
from ._library import lib
from .errors import Timeout
from .stream import AsyncStream, Ring, Stream

if TYPE_CHECKING:
    from .device import Device

Counts = npt.NDArray[np.uint16]
ConfigBlock = Union[bytes, npt.NDArray[np.uint8]]

_MAX_CHANNELS = 256
START_REQUEST = 0xBF  # starts conversions the trigger byte leaves to a request
TRIGGER_BYTE, FIRST_LAST_BYTE, OVERSAMPLE_BYTE, HIGH_NIBBLES_BYTE = 17, 18, 19, 20


class Acquisition:
    """A bulk acquisition running in the background (adc.acquire(n, wait=False))."""

    def __init__(self, device: Device, samples: int, start: bool) -> None:
        self._index = device.index
        self.data = np.zeros(samples, np.uint16)  # the library writes here until done
        lib().ADC_BulkAcquire(self._index, samples * 2, addr(self.data))
        if start:
            lib().GenericVendorWrite(self._index, START_REQUEST, 0, 0, 0, None)

    @property
    def bytes_left(self) -> int:
        left = C.c_uint32()
        lib().ADC_BulkPoll(self._index, C.byref(left))
        return left.value

    @property
    def progress(self) -> float:
        """0.0 to 1.0."""
        total = self.data.nbytes
        return 1.0 if total == 0 else 1.0 - self.bytes_left / total

    @property
    def done(self) -> bool:
        return self.bytes_left == 0

    def wait(self, timeout: float | None = None) -> Counts:
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self.done:
            if deadline is not None and time.monotonic() > deadline:
                raise Timeout(1460, "ADC_BulkPoll", f"the acquisition did not finish within {timeout} s")
            time.sleep(0.001)
        return self.data

    def abort(self) -> None:
        lib().raw.ADC_BulkAbort(self._index)


class Adc:
    def __init__(self, device: Device) -> None:
        self._device = device
        self._running: set[Stream | Ring] = set()

    @property
    def _index(self) -> int:
        return self._device.index

    @property
    def channels(self) -> int:
        caps = self._device.info.details
        return (caps.ADCMuxChannels if caps is not None else 0) or 16

    # -- configuration ----------------------------------------------------------------------------
    def config_array(self) -> npt.NDArray[np.uint8]:
        size = C.c_uint32(0)
        code = lib().raw.ADC_GetConfig(self._index, None, C.byref(size))
        if code not in (0, 122):
            lib().check(code, "ADC_GetConfig")
        block = np.zeros(size.value, np.uint8)
        lib().ADC_GetConfig(self._index, addr(block), C.byref(size))
        return block

    @property
    def config(self) -> bytes:
        """The ADC configuration block (20 or 21 bytes)."""
        return self.config_array().tobytes()

    @config.setter
    def config(self, block: bytes) -> None:
        buf = u8(block)
        size = C.c_uint32(buf.size)
        lib().ADC_SetConfig(self._index, addr(buf), C.byref(size))

    def scan_limits(self, block: ConfigBlock | None = None) -> tuple[int, int]:
        b = self.config_array() if block is None else block
        first, last = b[FIRST_LAST_BYTE] & 0x0F, b[FIRST_LAST_BYTE] >> 4
        if len(b) > HIGH_NIBBLES_BYTE:
            first |= (b[HIGH_NIBBLES_BYTE] & 0x0F) << 4
            last |= (b[HIGH_NIBBLES_BYTE] >> 4) << 4
        return int(first), int(last)

    def scan_width(self, block: ConfigBlock | None = None) -> int:
        """Channels per scan (wrapping through the last channel when last < first)."""
        first, last = self.scan_limits(block)
        return last - first + 1 if last >= first else self.channels - first + last + 1

    def set_channels(self, first: int, last: int) -> None:
        lib().ADC_SetScanLimits(self._index, first, last)

    def set_oversample(self, oversample: int) -> None:
        lib().ADC_SetOversample(self._index, oversample)

    def set_range(self, code: int, channel: int | None = None, differential: bool = False) -> None:
        """A range code (0-7) for one range byte, or for all of them."""
        if channel is None:
            codes = u8([code] * 16)
            lib().ADC_RangeAll(self._index, addr(codes), int(differential))
        else:
            lib().ADC_Range1(self._index, channel, code, int(differential))

    # -- scans -----------------------------------------------------------------------------------
    def scan(self, volts: bool = True) -> npt.NDArray[Any]:
        """One scan of the configured channels, first to last: volts (float64) or counts (uint16)."""
        first, last = self.scan_limits()
        out: npt.NDArray[Any]
        if volts:
            out = np.zeros(_MAX_CHANNELS, np.float64)
            lib().ADC_GetScanV(self._index, addr(out))
        else:
            out = np.zeros(_MAX_CHANNELS, np.uint16)
            lib().ADC_GetScan(self._index, addr(out))
        return out[first : last + 1].copy()

    def channel(self, number: int) -> float:
        value = C.c_double()
        lib().ADC_GetChannelV(self._index, number, C.byref(value))
        return float(value.value)

    # -- bulk acquisition ------------------------------------------------------------------------
    @overload
    def acquire(self, samples: int, wait: Literal[True] = ..., timeout: float | None = ...,
                start: bool | None = ...) -> Counts: ...

    @overload
    def acquire(self, samples: int, wait: Literal[False], timeout: float | None = ...,
                start: bool | None = ...) -> Acquisition: ...

    def acquire(self, samples: int, wait: bool = True, timeout: float | None = 10.0,
                start: bool | None = None) -> Counts | Acquisition:
        """`samples` counts as the configuration block produces them. wait=False returns an
        Acquisition to poll (progress, done, wait(), abort()). start: send the start request
        (by default when the trigger byte leaves the start to a request)."""
        if start is None:
            start = bool(self.config_array()[TRIGGER_BYTE] & 0x03 == 0)
        job = Acquisition(self._device, samples, start)
        return job.wait(timeout) if wait else job

    # -- continuous acquisition ----------------------------------------------------------------------
    def stream(self, rate: float | None = None, buffer: int = 65536, queue: int = 64,
               callback: Callable[[Counts], object] | None = None, timeout: float | None = None) -> Stream:
        """Starts a continuous acquisition. rate: scans per second on the device's counters
        (None: as the configuration block times it). buffer: bytes per block (a multiple of
        512). queue: blocks held for the iterator at most; later ones are dropped and counted
        (stream.lost_blocks). callback(block) instead of iterating: called on the library's
        thread with a view valid during the call; an exception it raises stops the calls and
        is raised by close()."""
        return Stream(self, rate, buffer, queue, callback, timeout)

    def stream_async(self, rate: float | None = None, buffer: int = 65536, queue: int = 64,
                     timeout: float | None = None) -> AsyncStream:
        """stream() for asyncio: `async for block in dev.adc.stream_async(...)` in a coroutine
        (it needs the running loop). Cancelling the iterating task ends the acquisition."""
        return AsyncStream(lambda: Stream(self, rate, buffer, queue, None, None), timeout)

    def ring(self, size: int = 1 << 20, packets: int = 0) -> Ring:
        """Starts a ring acquisition of `size` bytes; read scans in volts with ring.read()."""
        return Ring(self, size, packets)

    def _end_all(self) -> None:
        for job in list(self._running):
            try:
                job.close()
            except Exception:  # noqa: BLE001 - the device is closing anyway
                pass
