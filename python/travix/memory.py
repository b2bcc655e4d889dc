"""The user EEPROM area, the flash and the power-on defaults table."""

from __future__ import annotations

import ctypes as C
from typing import TYPE_CHECKING

import numpy as np

from ._buffers import addr, u8
from ._library import lib

if TYPE_CHECKING:
    from .device import Device

EEPROM_SIZE = 256
FLASH_SECTOR_SIZE = 0x10000
DEFAULTS_MAX = 1024


class Eeprom:
    def __init__(self, device: Device) -> None:
        self._device = device

    def read(self, address: int = 0, size: int = EEPROM_SIZE) -> bytes:
        data = np.zeros(max(size, 1), np.uint8)
        count = C.c_uint32(size)
        lib().CustomEEPROMRead(self._device.index, address, C.byref(count), addr(data))
        return data[: count.value].tobytes()

    def write(self, address: int, data: bytes) -> None:
        buf = u8(data)
        lib().CustomEEPROMWrite(self._device.index, address, buf.size, addr(buf))


class Flash:
    def __init__(self, device: Device) -> None:
        self._device = device

    def read(self, address: int, size: int) -> bytes:
        data = np.zeros(max(size, 1), np.uint8)
        count = C.c_uint32(size)
        lib().TRAVIX_FlashRead(self._device.index, address, C.byref(count), addr(data))
        return data[: count.value].tobytes()

    def write(self, address: int, data: bytes) -> None:
        buf = u8(data)
        lib().TRAVIX_FlashWrite(self._device.index, address, buf.size, addr(buf))

    def erase(self, sector: int) -> None:
        lib().TRAVIX_FlashEraseSector(self._device.index, sector)


class Defaults:
    """The power-on defaults (firmware with the extended commands)."""

    def __init__(self, device: Device) -> None:
        self._device = device

    def save(self) -> None:
        lib().TRAVIX_SaveStateAsDefaults(self._device.index)

    def restore_factory(self) -> None:
        lib().TRAVIX_RestoreFactoryDefaults(self._device.index)

    @property
    def table(self) -> bytes:
        data = np.zeros(DEFAULTS_MAX, np.uint8)
        size = C.c_uint32(DEFAULTS_MAX)
        lib().TRAVIX_GetDefaultsTable(self._device.index, addr(data), C.byref(size))
        return data[: size.value].tobytes()

    @table.setter
    def table(self, data: bytes) -> None:
        buf = u8(data)
        size = C.c_uint32(buf.size)
        lib().TRAVIX_SetDefaultsTable(self._device.index, addr(buf) if buf.size else None, C.byref(size))
