"""Exceptions: every non-zero result code of the library raises travix.Error or a subclass."""

from __future__ import annotations


class Error(Exception):
    """A call of the library failed. code: its result code; function: the export that
    returned it; text: the library's own explanation of the code."""

    def __init__(self, code: int, function: str = "", text: str = ""):
        self.code = code
        self.function = function
        self.text = text or f"error {code}"
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.text}")


class DeviceGone(Error):
    """The device was unplugged or is no longer connected."""


class Busy(Error):
    """Another stream or acquisition owns the device, or the device is open elsewhere."""


class Timeout(Error):
    """A transfer, trigger, scan or read ran out of time."""


class BadArgument(Error):
    """An argument, address, count, channel or index out of range."""


class NotSupported(Error):
    """The device, its driver path or its firmware lacks the feature."""


class NotFound(Error):
    """No device for the index, or nothing running to act on."""


class DataLost(Error):
    """Data was lost: the device overwrote samples not read in time (raised by ring reads)."""


class CallbackError(Error):
    """A Python callback of a stream raised; the original exception is its __cause__."""


# Result code -> class. Codes not listed raise the plain Error.
_CLASS_BY_CODE: dict[int, type[Error]] = {
    1617: DeviceGone, 1167: DeviceGone,
    4: Busy, 32: Busy, 170: Busy, 21: Busy,
    121: Timeout, 1460: Timeout,
    87: BadArgument, 24: BadArgument, 25: BadArgument, 487: BadArgument, 998: BadArgument,
    1413: BadArgument, 1784: BadArgument, 122: BadArgument,
    50: NotSupported, 1349: NotSupported,
    2: NotFound,
}


def error_class(code: int) -> type[Error]:
    return _CLASS_BY_CODE.get(code, Error)
