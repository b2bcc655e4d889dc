"""travix: Python access to TRAVIX data-acquisition devices (ctypes over libtravix, numpy arrays).

    import travix
    print(travix.devices())
    with travix.open(first=True) as dev:
        volts = dev.adc.scan()
        for block in dev.adc.stream(rate=10000):
            ...
"""

import contextlib
import os
from typing import Any, Iterator

from . import sim
from ._library import lib as _lib
from .device import Device, DeviceInfo, devices, open
from .errors import (BadArgument, Busy, CallbackError, DataLost, DeviceGone, Error, NotFound,
                     NotSupported, Timeout)
from .firmware import load_firmware
from .recording import Gap, Recording, RecordingError, load
from .stream import AsyncStream, BlockInfo, DataLossWarning, Ring, Stream

__version__ = "0.1.0"


def error_text(code: int) -> str:
    """The library's text for a result code."""
    return _lib().error_text(code)


@contextlib.contextmanager
def record(path: "str | os.PathLike[str]") -> Iterator[None]:
    """Records every USB transfer of the block into a pcap file (Wireshark reads it;
    travix.sim.replay plays it back):

        with travix.record("session.pcap"):
            ...
    """
    _lib().TRAVIX_RecordStart(os.fsencode(path))
    try:
        yield
    finally:
        _lib().TRAVIX_RecordStop()


def __getattr__(name: str) -> Any:
    # Loaded on first use, so `import travix` works (and says why) without the library.
    if name == "library_path":
        return _lib().path
    if name == "lib":
        return _lib()
    raise AttributeError(name)


__all__ = ["Device", "DeviceInfo", "devices", "open", "sim", "load_firmware", "error_text", "record",
           "Error", "DeviceGone", "Busy", "Timeout", "BadArgument", "NotSupported", "NotFound",
           "DataLost", "CallbackError", "DataLossWarning", "Stream", "AsyncStream", "BlockInfo", "Ring",
           "library_path", "load", "Recording", "Gap", "RecordingError"]
