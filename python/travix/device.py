"""Devices: listing, opening, and the Device object that holds the families."""

from __future__ import annotations

import ctypes as C
from dataclasses import dataclass, field
from typing import Any

from ._library import lib
from ._structs import TTravixCapabilities
from .errors import BadArgument, DeviceGone, Error, NotFound

SLOT_COUNT = 32
INDEX_FIRST = 0xFFFFFFFE
INDEX_ONLY = 0xFFFFFFFD
_NO_SLOT = 0xFFFFFFFF


@dataclass(frozen=True)
class DeviceInfo:
    """One device the library found."""
    index: int
    product_id: int
    name: str
    serial_number: int | None
    driver_path: str
    dio_bytes: int
    counters: int
    capabilities: frozenset[str] = field(default_factory=frozenset)
    simulated: bool = False
    details: TTravixCapabilities | None = field(default=None, repr=False, compare=False)

    def __repr__(self) -> str:
        serial = "none" if self.serial_number is None else f"{self.serial_number:#x}"
        return (f"DeviceInfo(index={self.index}, product_id={self.product_id:#06x}, name={self.name!r}, "
                f"serial_number={serial}, driver_path={self.driver_path!r})")


# travix.h's TRAVIX_DRIVER_PATH_ and TRAVIX_FEATURE_ values.
_DRIVER_PATHS = {0: "cyusb", 1: "winusb"}
FEATURE_ADC_BULK = 0x0001
FEATURE_DIO_STREAM = 0x0002
FEATURE_DIO_SPI = 0x0004
FEATURE_DAC_STREAM = 0x0008
FEATURE_DAC_DIO_STREAM = 0x0010
FEATURE_GATE_SELECT = 0x0080


def query_capabilities(index: int) -> TTravixCapabilities:
    """The library's own account of what the device in a slot can do (TRAVIX_QueryCapabilities)."""
    caps = TTravixCapabilities()
    caps.StructSize = C.sizeof(caps)
    lib().TRAVIX_QueryCapabilities(index, C.byref(caps))
    return caps


def capability_names(caps: TTravixCapabilities) -> frozenset[str]:
    """The package's names for what the library reports a device can do."""
    f = caps.Features
    names = {
        "dio": caps.DIOBytes > 0,
        "counters": caps.CounterBlocks > 0,
        "adc": bool(f & FEATURE_ADC_BULK),
        "adc_stream": bool(f & FEATURE_ADC_BULK),
        "adc_immediate": caps.ImmediateADCs > 0 and not f & FEATURE_ADC_BULK,
        "dac": caps.ImmediateDACs > 0,
        "dac_stream": bool(f & (FEATURE_DAC_STREAM | FEATURE_DAC_DIO_STREAM)),
        "dio_stream": bool(f & FEATURE_DIO_STREAM),
        "spi": bool(f & FEATURE_DIO_SPI),
        "gates": bool(f & FEATURE_GATE_SELECT),
        "flash": caps.FlashSectors > 0,
    }
    return frozenset(name for name, has in names.items() if has)


def _query(index: int) -> DeviceInfo:
    L = lib()
    pid, size, dio, ctr = C.c_uint32(), C.c_uint32(0), C.c_uint32(), C.c_uint32()
    L.QueryDeviceInfo(index, C.byref(pid), C.byref(size), None, C.byref(dio), C.byref(ctr))
    name = b""
    if size.value:
        buf = C.create_string_buffer(size.value + 1)
        size = C.c_uint32(len(buf))
        L.QueryDeviceInfo(index, None, C.byref(size), buf, None, None)
        name = buf.value
    serial = C.c_uint64()
    code = L.raw.GetDeviceSerialNumber(index, C.byref(serial))
    if code not in (0, 50):
        L.check(code, "GetDeviceSerialNumber")
    caps = query_capabilities(index)
    return DeviceInfo(index, pid.value, name.decode("latin-1"), serial.value if code == 0 else None,
                      _DRIVER_PATHS.get(caps.DriverPath, "unknown"), dio.value, ctr.value,
                      capability_names(caps), bool(caps.Simulated), caps)


def devices() -> list[DeviceInfo]:
    """Every usable device, lowest slot first (looks for newly plugged devices first)."""
    mask = lib().GetDevices()
    found = []
    for slot in range(SLOT_COUNT):
        if mask & (1 << slot):
            try:
                found.append(_query(slot))
            except DeviceGone:  # unplugged while the library still holds it open: not usable
                continue
    return found


def open(serial: int | None = None, index: int | None = None, first: bool = False) -> "Device":
    """Opens one device: by serial number, by slot index, the first one (first=True), or the
    only one (no argument; travix.Error 52 when there are several)."""
    L = lib()
    if sum(x is not None for x in (serial, index)) + bool(first) > 1:
        raise BadArgument(87, "open", "give one of serial, index or first")
    if serial is not None:
        slot = L.GetDeviceBySerialNumber(serial)
        if slot == _NO_SLOT:
            L.GetDevices()  # plugged in since the last look?
            slot = L.GetDeviceBySerialNumber(serial)
        if slot == _NO_SLOT:
            raise NotFound(2, "GetDeviceBySerialNumber", f"no device with serial number {serial:#x}")
    else:
        wanted = index if index is not None else (INDEX_FIRST if first else INDEX_ONLY)
        L.GetDevices()
        slot = L.ResolveDeviceIndex(wanted)
        if slot == _NO_SLOT:
            raise L.error(L.TRAVIX_GetLastError() or 2, "ResolveDeviceIndex")
    return Device(_query(slot))


class Device:
    """An open device. Usable as a context manager; closing frees its slot."""

    def __init__(self, info: DeviceInfo) -> None:
        from .adc import Adc
        from .counters import Counters
        from .dac import Dac
        from .dio import Dio
        from .memory import Defaults, Eeprom, Flash
        self.info = info
        self.index = info.index
        self.dio = Dio(self)
        self.counters = Counters(self)
        self.adc = Adc(self)
        self.dac = Dac(self)
        self.eeprom = Eeprom(self)
        self.flash = Flash(self)
        self.defaults = Defaults(self)
        self._closed = False

    @property
    def product_id(self) -> int:
        return self.info.product_id

    @property
    def name(self) -> str:
        return self.info.name

    @property
    def serial_number(self) -> int | None:
        return self.info.serial_number

    @property
    def capabilities(self) -> frozenset[str]:
        return self.info.capabilities

    def close(self) -> None:
        if self._closed:
            return
        self._closed = True
        self.adc._end_all()
        code = lib().raw.TRAVIX_CloseDevice(self.index)
        if code not in (0, 6):  # 6: the library had nothing open on the slot
            lib().check(code, "TRAVIX_CloseDevice")

    def reset_chip(self) -> None:
        lib().TRAVIX_ResetChip(self.index)

    def vendor_read(self, request: int, value: int = 0, index: int = 0, length: int = 0) -> bytes:
        buf = C.create_string_buffer(max(length, 1))
        size = C.c_uint32(length)
        lib().GenericVendorRead(self.index, request, value, index, C.byref(size), buf)
        return buf.raw[: size.value]

    def vendor_write(self, request: int, value: int = 0, index: int = 0, data: bytes = b"") -> None:
        buf = C.create_string_buffer(bytes(data), max(len(data), 1))
        lib().GenericVendorWrite(self.index, request, value, index, len(data), buf)

    def __enter__(self) -> Device:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<travix.Device {self.info!r}>"


__all__ = ["DeviceInfo", "Device", "devices", "open", "Error"]
