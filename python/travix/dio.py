"""Digital I/O: ports of eight lines, directions, tristate."""

from __future__ import annotations

import ctypes as C
from typing import TYPE_CHECKING, Callable, Generic, Iterator, TypeVar, Union

import numpy as np
import numpy.typing as npt

from ._buffers import addr, u8
from ._library import lib
from .errors import BadArgument

if TYPE_CHECKING:
    from .device import Device

ByteData = Union[int, bytes, bytearray, npt.ArrayLike]


class Port:
    def __init__(self, dio: Dio, number: int) -> None:
        self._dio, self.number = dio, number

    def read(self) -> int:
        value = C.c_uint8()
        lib().DIO_Read8(self._dio._index, self.number, C.byref(value))
        return value.value

    def write(self, value: int) -> None:
        lib().DIO_Write8(self._dio._index, self.number, value & 0xFF)


class Line:
    def __init__(self, dio: Dio, number: int) -> None:
        self._dio, self.number = dio, number

    def read(self) -> bool:
        value = C.c_uint8()
        lib().DIO_Read1(self._dio._index, self.number, C.byref(value))
        return bool(value.value)

    def write(self, on: bool) -> None:
        lib().DIO_Write1(self._dio._index, self.number, 1 if on else 0)


_Item = TypeVar("_Item", Port, Line)


class _Items(Generic[_Item]):
    """dio.ports[i] / dio.lines[n]: range-checked here so a bad index is an IndexError."""

    def __init__(self, dio: Dio, kind: Callable[[Dio, int], _Item], count: Callable[[], int]) -> None:
        self._dio = dio
        self._kind: Callable[[Dio, int], _Item] = kind
        self._count: Callable[[], int] = count

    def __len__(self) -> int:
        return self._count()

    def __getitem__(self, i: int) -> _Item:
        if not 0 <= i < self._count():
            raise IndexError(i)
        return self._kind(self._dio, i)

    def __iter__(self) -> Iterator[_Item]:
        return (self[i] for i in range(len(self)))


class Dio:
    def __init__(self, device: Device) -> None:
        self._device = device
        self.ports: _Items[Port] = _Items(self, Port, lambda: self.port_count)
        self.lines: _Items[Line] = _Items(self, Line, lambda: self.port_count * 8)

    @property
    def _index(self) -> int:
        return self._device.index

    @property
    def port_count(self) -> int:
        return self._device.info.dio_bytes

    def configure(self, outputs: ByteData, values: ByteData | None = None, tristate: bool = False) -> None:
        """outputs: the direction mask bytes (a set bit makes its lines outputs); values: one
        byte per port to drive."""
        n = self.port_count
        mask = u8(outputs if not isinstance(outputs, int) else outputs.to_bytes(max(1, (n + 7) // 8), "little"),
                  max(1, (n + 7) // 8))
        data = u8(values if values is not None else bytes(n), n)
        lib().DIO_Configure(self._index, -1 if tristate else 0, addr(mask), addr(data))

    def configuration(self) -> tuple[bytes, bytes]:
        """The direction and tristate masks the device holds."""
        out, tri = np.zeros(8, np.uint8), np.zeros(8, np.uint8)
        lib().DIO_ConfigurationQuery(self._index, addr(out), addr(tri))
        return out.tobytes(), tri.tobytes()

    def read_all(self) -> npt.NDArray[np.uint8]:
        data = np.zeros(max(self.port_count, 1), np.uint8)
        lib().DIO_ReadAll(self._index, addr(data))
        return data[: self.port_count]

    def write_all(self, values: ByteData) -> None:
        data = u8(values, self.port_count)
        if data.size != self.port_count:
            raise BadArgument(87, "DIO_WriteAll", f"{self.port_count} port bytes expected, got {data.size}")
        lib().DIO_WriteAll(self._index, addr(data))

    def spi_write(self, address: int, register: int, value: int) -> None:
        lib().DIO_SPI_Write(self._index, address, register, value)

    def spi_read(self, address: int, register: int) -> int:
        value = C.c_uint8()
        lib().DIO_SPI_Read(self._index, address, register, C.byref(value))
        return value.value
