"""Analog output: immediate writes, waveforms and streams."""

from __future__ import annotations

import ctypes as C
import time
from typing import TYPE_CHECKING, Any, Callable, Mapping, Union

import numpy as np
import numpy.typing as npt

from ._buffers import addr
from ._library import lib
from .errors import Busy, Timeout

if TYPE_CHECKING:
    from .device import Device

MAX_FRAME_POINTS = 6400
_QUEUE_FULL = 21


class Dac:
    def __init__(self, device: Device) -> None:
        self._device = device

    @property
    def _index(self) -> int:
        return self._device.index

    def write(self, channel: Union[int, Mapping[int, int]], value: int | None = None) -> None:
        """write(channel, value), or write({channel: value, ...}) in one request."""
        if isinstance(channel, dict):
            pairs = np.array([[c, v] for c, v in channel.items()], np.uint16).reshape(-1)
            lib().DACMultiDirect(self._index, addr(pairs) if pairs.size else None, pairs.size // 2)
        else:
            lib().DACDirect(self._index, channel, value)

    def set_range(self, code: int) -> None:
        lib().DACSetBoardRange(self._index, code)

    def play(self, waveform: npt.ArrayLike, rate: float) -> float:
        """Writes a whole waveform (counts, sent unchanged, below 131072 samples) and starts it.
        Returns the rate achieved."""
        samples = np.ascontiguousarray(waveform, np.uint16)
        hz = C.c_double(rate)
        lib().DACOutputProcess(self._index, C.byref(hz), samples.size, addr(samples))
        return float(hz.value)

    def stream(self, waveform: npt.ArrayLike, rate: float, raw: bool = False, start: bool = True) -> float:
        """Streams a waveform: an array of points, shape (points,) for one channel or
        (points, channels). Samples keep their low 12 bits unless raw. Returns the rate
        achieved; returns once everything has been written and the stream closed."""
        data = np.ascontiguousarray(waveform, np.uint16)
        channels = 1 if data.ndim == 1 else data.shape[1]
        points = data.reshape(-1, channels)
        L = lib()
        hz = C.c_double(rate)
        L.DACOutputOpen(self._index, C.byref(hz))
        try:
            L.raw.DACOutputSetCount(self._index, channels)  # 1349 on products with one channel
            frame = L.DACOutputFrameRaw if raw else L.DACOutputFrame
            for first in range(0, len(points), MAX_FRAME_POINTS):
                self._queue(frame, points[first : first + MAX_FRAME_POINTS])
            if start:
                L.raw.DACOutputStart(self._index)  # short streams; long ones start by themselves
        except BaseException:
            L.raw.DACOutputCloseNoEnd(self._index, 1)
            raise
        L.DACOutputClose(self._index, 1)
        return hz.value

    def _queue(self, frame: Callable[..., Any], chunk: npt.NDArray[np.uint16]) -> None:
        chunk = np.ascontiguousarray(chunk)
        for _ in range(100000):  # the worker drains the queue at the sample rate
            try:
                frame(self._index, len(chunk), addr(chunk))
                return
            except Busy as exc:
                if exc.code != _QUEUE_FULL:
                    raise
            time.sleep(0.002)
        raise Timeout(_QUEUE_FULL, "DACOutputFrame", "the DAC stream's queue stayed full")
