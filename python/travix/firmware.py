"""Loading firmware into devices waiting for it."""

from __future__ import annotations

import os
from typing import Mapping, Union

from ._library import lib


def load_firmware(images: Mapping[int, Union[str, os.PathLike[str]]]) -> int:
    """images: {product_id: path to an Intel HEX file}. Loads every waiting device whose product
    ID is listed; returns how many were loaded. They come back as the products with firmware:
    travix.devices() finds them."""
    lines = []
    for pid, path in images.items():
        path = os.fspath(path)
        if "\n" in path or "\r" in path:
            raise ValueError("a firmware path cannot hold a line break")
        lines.append(f"{int(pid) & 0xFFFF:X}={path}")
    L = lib()
    loaded = L.TRAVIX_UploadD15LoFirmwaresByPID("\n".join(lines).encode())
    error = L.TRAVIX_GetLastError()
    if error:
        raise L.error(error, "TRAVIX_UploadD15LoFirmwaresByPID")
    return int(loaded)
