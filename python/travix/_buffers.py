"""Small functions that hand numpy arrays and bytes to the library without copies."""

from __future__ import annotations

import ctypes as C

import numpy as np


def addr(array: np.ndarray) -> int:
    return array.ctypes.data


def u8(data, size: int | None = None) -> np.ndarray:
    """Bytes (or a sequence of ints) as a contiguous uint8 array, padded with zeros to size."""
    arr = np.frombuffer(bytes(data), dtype=np.uint8) if isinstance(data, (bytes, bytearray, memoryview)) \
        else np.asarray(data, dtype=np.uint8)
    arr = np.ascontiguousarray(arr)
    if size is not None and arr.size < size:
        arr = np.concatenate([arr, np.zeros(size - arr.size, np.uint8)])
    return arr.copy()


def u32(value: int = 0) -> C.c_uint32:
    return C.c_uint32(value)
