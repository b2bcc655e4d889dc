"""Recordings written by the travix tool, read back as numpy arrays.

    rec = travix.load("run.h5")        # also .sr, and CSV or raw files with their FILE.json
    rec.counts                         # uint16, scans x columns
    rec.volts()                        # float64: volts_offset + volts_gain * counts, per column
    rec.gaps                           # every stretch of lost data; nothing is joined silently

A `dio stream` file (.h5 or a logic .sr) loads as one column of 16-bit words, bit k being line Dk.

HDF5 files need h5py (Debian: python3-h5py), imported only when a .h5 file is read.
"""

from __future__ import annotations

import importlib
import json
import os
import zipfile
from dataclasses import dataclass, field
from types import ModuleType
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

# The newest layout this reader knows; a file of a newer one is refused rather than misread.
FORMAT_VERSION = 1

# One row a buffer as it arrived: its first scan's index and the host's clocks then.
TIMESTAMP_DTYPE = np.dtype([("sample", "<u8"), ("monotonic_ns", "<i8"), ("utc_ns", "<i8")])

_COUNTS_SPAN = 65536.0  # counts 0..65535 span the input range's low to high


class RecordingError(ValueError):
    """A file that is not a recording this reader can read, or one of a newer layout."""


@dataclass(frozen=True)
class Gap:
    """A stretch of scans that were lost: `samples_lost` scans from `first_sample` on."""

    first_sample: int
    samples_lost: int
    cause: str


@dataclass
class Recording:
    """One device's acquisition: counts, the line to volts per column, clocks and gaps."""

    path: str
    format: str  # "hdf5", "sigrok", "csv" or "raw"
    counts: npt.NDArray[np.uint16]  # scans x columns
    channel_names: List[str]
    volts_gain: npt.NDArray[np.float64]
    volts_offset: npt.NDArray[np.float64]
    sample_rate: float  # scans per second; 0: not clocked by the tool
    start_utc: str
    start_utc_ns: Optional[int]
    start_monotonic_ns: Optional[int]
    end_cause: str
    device: Dict[str, Any] = field(default_factory=dict)
    timestamps: npt.NDArray[np.void] = field(default_factory=lambda: np.zeros(0, TIMESTAMP_DTYPE))
    gaps: List[Gap] = field(default_factory=list)
    attrs: Dict[str, Any] = field(default_factory=dict)  # the file's root attributes

    @property
    def channels(self) -> List[str]:
        return self.channel_names

    @property
    def samples(self) -> int:
        """Scans held (rows of `counts`)."""
        return int(self.counts.shape[0])

    def volts(self) -> npt.NDArray[np.float64]:
        """The counts in volts, column by column, as the file's own gain and offset say."""
        return self.volts_offset + self.volts_gain * self.counts.astype(np.float64)


def load(path: "os.PathLike[str] | str", device: Optional[int] = None) -> Recording:
    """Reads a recording: `.h5`/`.hdf5`, `.sr`, or a CSV or raw data file (or its `FILE.json`).

    `device` picks the slot of an HDF5 file that holds several devices; without it such a
    file is refused with the slots it holds. Raises RecordingError for a file of a newer
    layout or one that is not a recording, ImportError when h5py is needed and missing.
    """
    text = os.fspath(path)
    lower = text.lower()
    if lower.endswith((".h5", ".hdf5")):
        return _load_hdf5(text, device)
    if lower.endswith(".sr"):
        return _load_sigrok(text)
    return _load_side_file(text)


def _check_version(version: Any, path: str) -> None:
    if version is None:
        return
    if int(version) > FORMAT_VERSION:
        raise RecordingError(f"{path}: layout version {int(version)} is newer than this reader knows "
                             f"({FORMAT_VERSION}); a newer travix package reads it")


def _text(value: Any) -> str:
    return value.decode() if isinstance(value, bytes) else str(value)


def _gaps(rows: Any) -> List[Gap]:
    return [Gap(int(r["first_sample"]), int(r["samples_lost"]), _text(r["cause"])) for r in rows]


def _line_from_ranges(low: List[float], high: List[float]) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    lows, highs = np.asarray(low, dtype=np.float64), np.asarray(high, dtype=np.float64)
    return (highs - lows) / _COUNTS_SPAN, lows


def _h5py() -> ModuleType:
    try:
        return importlib.import_module("h5py")
    except ImportError as missing:
        raise ImportError("reading .h5 recordings needs h5py (Debian: apt-get install python3-h5py)") from missing


def _pick_device(groups: List[str], device: Optional[int], path: str) -> str:
    if not groups:
        raise RecordingError(f"{path}: no device_* group; not a travix recording")
    if device is not None:
        name = f"device_{device}"
        if name not in groups:
            raise RecordingError(f"{path}: no device {device}; it holds {', '.join(groups)}")
        return name
    if len(groups) > 1:
        raise RecordingError(f"{path} holds several devices ({', '.join(groups)}): pass device=SLOT")
    return groups[0]


def _load_hdf5(path: str, device: Optional[int]) -> Recording:
    h5py = _h5py()
    with h5py.File(path, "r") as f:
        root = {k: f.attrs[k] for k in f.attrs}
        _check_version(root.get("travix_format_version"), path)
        groups = sorted((k for k in f.keys() if k.startswith("device_")), key=lambda k: int(k[7:]) if k[7:].isdigit() else -1)
        group = f[_pick_device(groups, device, path)]
        a = group["acquisition_0"]
        counts = a["counts"]
        data: npt.NDArray[np.uint16] = counts[...].astype(np.uint16, copy=False)
        if data.ndim == 1:
            data = data.reshape(-1, 1)
        stamps = np.asarray(a["timestamps"][...]) if "timestamps" in a else np.zeros(0, TIMESTAMP_DTYPE)
        gaps = _gaps(a["gaps"][...]) if "gaps" in a else []
        attrs = a.attrs
        return Recording(
            path=path, format="hdf5", counts=data,
            channel_names=[_text(n) for n in counts.attrs["channel_names"]],
            volts_gain=np.asarray(counts.attrs["volts_gain"], dtype=np.float64),
            volts_offset=np.asarray(counts.attrs["volts_offset"], dtype=np.float64),
            sample_rate=float(attrs["sample_rate"]), start_utc=_text(attrs["start_utc"]),
            start_utc_ns=int(attrs["start_utc_ns"]), start_monotonic_ns=int(attrs["start_monotonic_ns"]),
            end_cause=_text(attrs["end_cause"]),
            device={k: (_text(v) if isinstance(v, (bytes, str)) else int(v)) for k, v in group.attrs.items()},
            timestamps=stamps, gaps=gaps,
            attrs={k: (_text(v) if isinstance(v, (bytes, str)) else v) for k, v in root.items()})


def _member_order(name: str) -> Tuple[int, int]:
    _, _, channel, chunk = name.split("-")
    return int(channel), int(chunk)


def _load_sigrok(path: str) -> Recording:
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if "travix.json" not in names:
            raise RecordingError(f"{path}: no travix.json; not a session the travix tool wrote")
        notes = json.loads(z.read("travix.json"))
        _check_version(notes.get("travix_format_version"), path)
        if "channels" not in notes:
            return _load_sigrok_logic(path, z, names, notes)
        channels = notes["channels"]
        members = sorted((n for n in names if n.startswith("analog-1-")), key=_member_order)
        columns: List[npt.NDArray[np.float32]] = []
        for c in range(1, len(channels) + 1):
            parts = [np.frombuffer(z.read(n), dtype="<f4") for n in members if _member_order(n)[0] == c]
            columns.append(np.concatenate(parts) if parts else np.zeros(0, np.float32))
    gain, offset = _line_from_ranges([c["range_low_volts"] for c in channels], [c["range_high_volts"] for c in channels])
    volts = np.stack(columns, axis=1).astype(np.float64) if columns else np.zeros((0, 0))
    # The session keeps float32 volts; a count is exact in float32, so the counts come back whole.
    counts = np.clip(np.rint((volts - offset) / np.where(gain == 0, 1.0, gain)), 0, 65535).astype(np.uint16)
    return Recording(
        path=path, format="sigrok", counts=counts, channel_names=[c["name"] for c in channels],
        volts_gain=gain, volts_offset=offset, sample_rate=float(notes.get("sample_rate") or 0),
        start_utc=notes.get("start_utc", ""), start_utc_ns=notes.get("start_utc_ns"),
        start_monotonic_ns=notes.get("start_monotonic_ns"), end_cause=notes.get("end_cause", ""),
        device=dict(notes.get("device", {})), gaps=_gaps(notes.get("gaps", [])),
        attrs={"library_version": notes.get("library_version", "")})


def _load_sigrok_logic(path: str, z: zipfile.ZipFile, names: List[str], notes: Dict[str, Any]) -> Recording:
    """A `dio stream` session: 16-bit words (bit k is line Dk), one column, as the .h5 form keeps them."""
    members = sorted((n for n in names if n.startswith("logic-1-")), key=lambda n: int(n[8:]) if n[8:].isdigit() else -1)
    parts = [np.frombuffer(z.read(n), dtype="<u2") for n in members]
    words = np.concatenate(parts) if parts else np.zeros(0, np.uint16)
    return Recording(
        path=path, format="sigrok", counts=words.astype(np.uint16).reshape(-1, 1), channel_names=["D0-D15"],
        volts_gain=np.ones(1), volts_offset=np.zeros(1), sample_rate=float(notes.get("sample_rate") or 0),
        start_utc=notes.get("start_utc", ""), start_utc_ns=notes.get("start_utc_ns"),
        start_monotonic_ns=notes.get("start_monotonic_ns"), end_cause=notes.get("end_cause", ""),
        device=dict(notes.get("device", {})), gaps=_gaps(notes.get("gaps", [])),
        attrs={"library_version": notes.get("library_version", ""), "lines": notes.get("lines", "")})


def _column_names(columns: List[Dict[str, Any]]) -> List[str]:
    several = any(int(c.get("conversion", 0)) > 0 for c in columns)
    return [f"ch{c['channel']}.{c['conversion']}" if several else f"ch{c['channel']}" for c in columns]


def _read_csv(path: str, width: int) -> npt.NDArray[np.uint16]:
    with open(path, "r", encoding="ascii") as f:
        lines = f.read().split("\n")[1:]
    # A scan is a line ended by its newline: one the stream ended in the middle of is left out,
    # and the side file lists it as a gap.
    whole = [line for line in lines[:-1] if line.count(",") == width]
    if not whole:
        return np.zeros((0, width), np.uint16)
    table = np.loadtxt(whole, delimiter=",", dtype=np.int64, ndmin=2)
    return table[:, 1:].astype(np.uint16)


def _read_raw(path: str, width: int) -> npt.NDArray[np.uint16]:
    data = np.fromfile(path, dtype="<u2")
    return data[: data.size // width * width].reshape(-1, width).astype(np.uint16)


def _load_side_file(path: str) -> Recording:
    data_path = path[:-5] if path.endswith(".json") else path
    try:
        with open(data_path + ".json", "r", encoding="utf-8") as f:
            side = json.load(f)
    except FileNotFoundError:
        raise RecordingError(f"{data_path}: no side file {data_path}.json; not a travix recording") from None
    _check_version(side.get("travix_format_version"), data_path)
    columns = side["columns"]
    width = max(1, len(columns))
    kind = side.get("format", "csv")
    counts = _read_raw(data_path, width) if kind == "raw" else _read_csv(data_path, width)
    gain, offset = _line_from_ranges([c["range_low_volts"] for c in columns], [c["range_high_volts"] for c in columns])
    return Recording(
        path=data_path, format=kind, counts=counts, channel_names=_column_names(columns),
        volts_gain=gain, volts_offset=offset, sample_rate=float(side.get("scans_per_second") or 0),
        start_utc=side.get("start_time", ""), start_utc_ns=None, start_monotonic_ns=None,
        end_cause=side.get("end_cause", ""), gaps=_gaps(side.get("gaps", [])),
        attrs={"library_version": side.get("library_version", "")})
