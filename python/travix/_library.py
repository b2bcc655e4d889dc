"""Finding and loading libtravix, and binding every export with its C types.

Lookup order: the TRAVIX_LIBRARY environment variable (a file), the package's own folder, the
install prefix, then the system loader's search. `library_path` names the file loaded.
"""

from __future__ import annotations

import ctypes as C
import ctypes.util
import os
import sys
from pathlib import Path
from typing import TYPE_CHECKING, Any, Iterator

from . import _structs
from ._exports import EXPORTS
from .errors import Error, error_class

if sys.platform == "win32":
    _NAMES = ("travix.dll",)
else:
    _NAMES = ("libtravix.so", "libtravix.so.0")

# The library's callback type; cdecl everywhere (CFUNCTYPE), as travix.h declares it.
PContCallback = C.CFUNCTYPE(None, C.c_void_p, C.c_uint32, C.c_uint32, C.c_uint32)
PTravixFirmwareProgress = C.CFUNCTYPE(None, C.POINTER(_structs.TTravixFirmwareReport), C.c_void_p)

_SCALARS: dict[str, Any] = {
    "uint8_t": C.c_uint8, "int8_t": C.c_int8, "uint16_t": C.c_uint16, "int32_t": C.c_int32,
    "uint32_t": C.c_uint32, "uint64_t": C.c_uint64, "double": C.c_double, "void": None,
    "const char*": C.c_char_p, "PContCallback": PContCallback,
    "TTravixSimTransfer*": C.POINTER(_structs.TTravixSimTransfer),
    "TTravixSimDioStream*": C.POINTER(_structs.TTravixSimDioStream),
    "TTravixSimAdcStream*": C.POINTER(_structs.TTravixSimAdcStream),
    "TTravixSimDacState*": C.POINTER(_structs.TTravixSimDacState),
    "TTravixCapabilities*": C.POINTER(_structs.TTravixCapabilities),
    "TTravixLibraryInfo*": C.POINTER(_structs.TTravixLibraryInfo),
    "TTravixBlockInfo*": C.POINTER(_structs.TTravixBlockInfo),
    "TTravixBlockQueueStatus*": C.POINTER(_structs.TTravixBlockQueueStatus),
    "PTravixFirmwareProgress": PTravixFirmwareProgress,
}

# Exports whose result is a value (a mask, a slot, a count), not a result code.
VALUE_RESULTS = frozenset({
    "GetDevices", "ResolveDeviceIndex", "GetDeviceBySerialNumber", "GetDeviceByEEPROMByte",
    "GetDeviceByEEPROMData", "TRAVIX_GetLastError", "TRAVIX_UploadD15LoFirmwaresByPID",
    "TRAVIX_EnumerateDevices",
})


def ctype(name: str) -> Any:
    """The ctypes type for a C type of the export table. Buffers are plain addresses, so numpy
    arrays (arr.ctypes.data) and ctypes.byref both pass without copies."""
    if name in _SCALARS:
        return _SCALARS[name]
    if name.endswith("*"):
        return C.c_void_p
    raise KeyError(f"no ctypes type for {name}")


def _candidates() -> Iterator[Path]:
    env = os.environ.get("TRAVIX_LIBRARY")
    if env:
        yield Path(env)
        return
    here = Path(__file__).resolve().parent
    for name in _NAMES:
        yield here / name
    try:
        from ._install import LIBDIR  # type: ignore[import]  # written by cmake --install
        dirs = [str(LIBDIR)] if LIBDIR else []
    except ImportError:
        dirs = []
    dirs += [os.path.join(sys.prefix, "lib"), os.path.join(sys.prefix, "bin")]
    for folder in dirs:
        for name in _NAMES:
            yield Path(folder) / name
    found = ctypes.util.find_library("travix")
    yield Path(found or _NAMES[-1])  # a bare name: the loader's own search


def _load() -> tuple[C.CDLL, str]:
    tried: list[str] = []
    for path in _candidates():
        bare = path.parent == Path(".") and not path.is_absolute()
        if not bare and not path.exists():
            tried.append(str(path))
            continue
        try:
            dll = C.CDLL(str(path))
        except OSError as exc:
            tried.append(f"{path} ({exc})")
            continue
        return dll, str(path) if bare else str(path.resolve())
    raise OSError("libtravix not found; set TRAVIX_LIBRARY to its file. Tried: " + "; ".join(tried))


class Library:
    """The loaded library. lib.Name(...) raises travix.Error on a non-zero result code;
    lib.raw.Name(...) returns the code as it is."""

    if TYPE_CHECKING:  # the exports are bound at run time from the export table
        def __getattr__(self, name: str) -> Any: ...

    def __init__(self) -> None:
        self.dll, self.path = _load()
        self.raw: Any = type("Raw", (), {})()
        for name, _names, result, params in EXPORTS:
            raw = self.dll[name]
            raw.restype = ctype(result)
            raw.argtypes = [ctype(p) for p in params]
            setattr(self.raw, name, raw)
            if name in VALUE_RESULTS:
                setattr(self, name, raw)
                continue
            checked: Any = self.dll[name]  # a second function object, so errcheck stays off raw
            checked.restype = raw.restype
            checked.argtypes = raw.argtypes
            checked.errcheck = self._check
            setattr(self, name, checked)

    def _check(self, code: int, function: Any, _args: Any) -> int:
        if code:
            raise self.error(code, function.__name__)
        return code

    def error_text(self, code: int) -> str:
        size = C.c_uint32(0)
        self.raw.TRAVIX_GetErrorText(code, None, C.byref(size))
        buf = C.create_string_buffer(size.value + 1)
        size = C.c_uint32(len(buf))
        self.raw.TRAVIX_GetErrorText(code, buf, C.byref(size))
        return buf.value.decode("latin-1")

    def error(self, code: int, function: str) -> Error:
        return error_class(code)(code, function, self.error_text(code))

    def check(self, code: int, function: str) -> None:
        if code:
            raise self.error(code, function)


_lib: Library | None = None


def lib() -> Library:
    global _lib
    if _lib is None:
        _lib = Library()
    return _lib
