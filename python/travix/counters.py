"""8254 counters, numbered flat over the blocks (block * 3 + counter)."""

from __future__ import annotations

import ctypes as C
from typing import TYPE_CHECKING, Iterator

import numpy as np
import numpy.typing as npt

from ._buffers import addr
from ._library import lib

if TYPE_CHECKING:
    from .device import Device


class Counter:
    def __init__(self, counters: Counters, number: int) -> None:
        self._counters, self.number = counters, number

    @property
    def _where(self) -> tuple[int, int, int]:
        return self._counters._index, 0, self.number  # block 0 takes the flat number

    def mode(self, mode: int, count: int | None = None) -> None:
        if count is None:
            lib().CTR_8254Mode(*self._where, mode)
        else:
            lib().CTR_8254ModeLoad(*self._where, mode, count & 0xFFFF)

    def load(self, count: int) -> None:
        lib().CTR_8254Load(*self._where, count & 0xFFFF)

    def read(self) -> int:
        value = C.c_uint16()
        lib().CTR_8254Read(*self._where, C.byref(value))
        return value.value

    def status(self) -> tuple[int, int]:
        """(count, 8254 status byte)."""
        value, status = C.c_uint16(), C.c_uint8()
        lib().CTR_8254ReadStatus(*self._where, C.byref(value), C.byref(status))
        return value.value, status.value


class Counters:
    def __init__(self, device: Device) -> None:
        self._device = device

    @property
    def _index(self) -> int:
        return self._device.index

    def __len__(self) -> int:
        return self._device.info.counters * 3

    def __getitem__(self, number: int) -> Counter:
        if not 0 <= number < len(self):
            raise IndexError(number)
        return Counter(self, number)

    def __iter__(self) -> Iterator[Counter]:
        return (self[i] for i in range(len(self)))

    def read_all(self) -> npt.NDArray[np.uint16]:
        data = np.zeros(max(len(self), 1), np.uint16)
        lib().CTR_8254ReadAll(self._index, addr(data))
        return data[: len(self)]

    def output_frequency(self, hz: float, block: int = 0) -> float:
        """Starts a square wave on counter 2 of a block; returns the frequency produced."""
        value = C.c_double(hz)
        lib().CTR_StartOutputFreq(self._index, block, C.byref(value))
        return value.value

    def select_gate(self, gate: int) -> None:
        lib().CTR_8254SelectGate(self._index, gate)
