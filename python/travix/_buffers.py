"""Small functions that hand numpy arrays and bytes to the library without copies."""

from __future__ import annotations

import ctypes as C
from typing import Any, Iterable, Union

import numpy as np
import numpy.typing as npt

# What u8() takes: bytes-like data or a sequence of ints.
ByteData = Union[bytes, bytearray, memoryview, Iterable[int], npt.ArrayLike]


def addr(array: npt.NDArray[Any]) -> int:
    return int(array.ctypes.data)


def u8(data: ByteData, size: int | None = None) -> npt.NDArray[np.uint8]:
    """Bytes (or a sequence of ints) as a contiguous uint8 array, padded with zeros to size."""
    arr: npt.NDArray[np.uint8] = np.frombuffer(bytes(data), dtype=np.uint8) \
        if isinstance(data, (bytes, bytearray, memoryview)) else np.asarray(data, dtype=np.uint8)
    arr = np.ascontiguousarray(arr)
    if size is not None and arr.size < size:
        arr = np.concatenate([arr, np.zeros(size - arr.size, np.uint8)])
    return arr.copy()


def u32(value: int = 0) -> C.c_uint32:
    return C.c_uint32(value)
