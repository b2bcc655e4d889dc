"""Simulated devices: plug them in, drive their inputs, read what they received, inject faults.

    dev = travix.sim.attach(0x8040, serial=0x1234)
    dev.adc_volts(0, 1.5)
    with travix.open(serial=0x1234) as d: ...
"""

from __future__ import annotations

import ctypes as C
import os
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt

from . import _structs
from ._library import lib

PATHS = {"cyusb": 0, "winusb": 1, "loader": 2}
AREAS = {"eeprom": 0, "flash": 1, "loader": 2, "dio_out": 3, "dio_in": 4, "dac_out": 5,
         "adc_config": 6, "adc_cal": 7, "fw_version": 8}
STREAM_MODES = {"unpaced": 0, "paced": 1, "silent": 2}
REPLAY_FAST = 1
REPLAY_STATES = {0: "running", 1: "diverged", 2: "finished"}
CLOCK_MODES = {"real": 0, "stepped": 1, "free": 2}


@dataclass(frozen=True)
class Transfer:
    """One entry of a simulated device's request log."""
    kind: str              # "control" or "bulk"
    request_type: int
    request: int
    value: int
    index: int
    length: int
    pipe: int
    result: int            # 0 success, 0xFFFFFFFF a failure without a code
    bytes_transferred: int
    thread_id: int
    data: bytes
    cy_header: bytes | None


@dataclass(frozen=True)
class ReplayStatus:
    """How the replay of a recording goes (TRAVIX_SimReplayStatus)."""
    state: str            # "running", "diverged" or "finished"
    matched: int          # transfers answered from the recording
    expected_record: int  # after a divergence: the packet number expected (0: the recording's end)
    text: str             # after a divergence: what was expected and what came instead


class SimDevice:
    def __init__(self, sim_id: int) -> None:
        self.id = sim_id

    # -- plugging ----------------------------------------------------------------------------------
    def detach(self) -> None:
        lib().TRAVIX_SimDetach(self.id)

    def unplug_after(self, transfers: int) -> None:
        lib().TRAVIX_SimUnplugAfter(self.id, transfers)

    @property
    def path(self) -> str:
        size = C.c_uint32(0)
        lib().raw.TRAVIX_SimDevicePath(self.id, None, C.byref(size))
        buf = C.create_string_buffer(size.value)
        lib().TRAVIX_SimDevicePath(self.id, buf, C.byref(size))
        return buf.value.decode("latin-1")

    @property
    def open_handles(self) -> int:
        count = C.c_uint32()
        lib().TRAVIX_SimOpenHandles(self.id, C.byref(count))
        return count.value

    # -- faults ------------------------------------------------------------------------------------
    def fail_next(self, count: int, system_error: int = 31) -> None:
        lib().TRAVIX_SimFailNext(self.id, count, system_error)

    def short_reply(self, request_type: int, request: int, length: int | None) -> None:
        lib().TRAVIX_SimShortReply(self.id, request_type, request, 0xFFFFFFFF if length is None else length)

    # -- memory ------------------------------------------------------------------------------------
    def read_memory(self, area: str, offset: int, size: int) -> bytes:
        buf = C.create_string_buffer(max(size, 1))
        lib().TRAVIX_SimMemory(self.id, AREAS[area], offset, buf, size, 0)
        return buf.raw[:size]

    def write_memory(self, area: str, offset: int, data: bytes) -> None:
        buf = C.create_string_buffer(bytes(data), max(len(data), 1))
        lib().TRAVIX_SimMemory(self.id, AREAS[area], offset, buf, len(data), 1)

    # -- signals -----------------------------------------------------------------------------------
    def adc_volts(self, channel: int, volts: float) -> None:
        lib().TRAVIX_SimAdcSetVolts(self.id, channel, float(volts))

    def adc_counts(self, channel: int, counts: int) -> None:
        lib().TRAVIX_SimAdcSetCounts(self.id, channel, counts)

    def adc_sequence(self, channel: int, counts: npt.ArrayLike) -> None:
        arr = np.ascontiguousarray(counts, np.uint16)
        lib().TRAVIX_SimAdcSetSequence(self.id, channel, arr.ctypes.data, arr.size)

    def set_in_wait(self, milliseconds: int | None) -> None:
        """How long a bulk IN read that finds nothing waits (None: until data comes)."""
        lib().TRAVIX_SimSetInWait(self.id, 0xFFFFFFFF if milliseconds is None else milliseconds)

    def bulk_in_push(self, data: bytes, pipe: int = 0x86) -> None:
        buf = C.create_string_buffer(bytes(data), max(len(data), 1))
        lib().TRAVIX_SimBulkInPush(self.id, pipe, buf, len(data))

    def bulk_out_take(self, size: int, pipe: int = 0x02) -> bytes:
        buf = C.create_string_buffer(max(size, 1))
        count = C.c_uint32(size)
        lib().TRAVIX_SimBulkOutTake(self.id, pipe, buf, C.byref(count))
        return buf.raw[: count.value]

    def adc_trigger(self) -> bool:
        return bool(lib().raw.TRAVIX_SimAdcTrigger(self.id) == 0)

    def stream_mode(self, mode: str, samples_per_second: float = 0.0) -> None:
        lib().TRAVIX_SimAdcStreamMode(self.id, STREAM_MODES[mode], float(samples_per_second))

    def stream_pattern(self, samples: npt.ArrayLike) -> None:
        arr = np.ascontiguousarray(samples, np.uint16)
        lib().TRAVIX_SimAdcStreamPattern(self.id, arr.ctypes.data if arr.size else None, arr.size)

    def stream_status(self) -> dict[str, Any]:
        status = _structs.TTravixSimAdcStream()
        lib().TRAVIX_SimAdcStreamStatus(self.id, C.byref(status))
        return _structs.as_dict(status)

    def dac_state(self) -> dict[str, Any]:
        state = _structs.TTravixSimDacState()
        lib().TRAVIX_SimDacState(self.id, C.byref(state))
        return _structs.as_dict(state)

    def dac_outputs(self, channels: int) -> npt.NDArray[np.uint16]:
        return np.frombuffer(self.read_memory("dac_out", 0, channels * 2), "<u2").copy()

    def counter_freeze(self, counter: int, freeze: bool = True) -> None:
        lib().TRAVIX_SimCounterFreeze(self.id, counter, int(freeze))

    def gate_event(self, gate: int, value: int = 0) -> int:
        queued = C.c_uint32()
        lib().TRAVIX_SimCounterGateEvent(self.id, gate, value, C.byref(queued))
        return queued.value

    # -- the request log -----------------------------------------------------------------------------
    def log(self) -> list[Transfer]:
        L = lib()
        count = C.c_uint32()
        L.TRAVIX_SimLogCount(self.id, C.byref(count))
        out = []
        for entry in range(count.value):
            record = _structs.TTravixSimTransfer()
            size = C.c_uint32(0)
            code = L.raw.TRAVIX_SimLogEntry(self.id, entry, C.byref(record), None, C.byref(size))
            if code == 1413:  # the log moved on meanwhile
                break
            buf = C.create_string_buffer(max(size.value, 1))
            if size.value:
                L.TRAVIX_SimLogEntry(self.id, entry, C.byref(record), buf, C.byref(size))
            else:
                L.check(code, "TRAVIX_SimLogEntry")
            out.append(Transfer("bulk" if record.kind else "control", record.requestType, record.request,
                                record.value, record.index, record.length, record.pipeId, record.result,
                                record.bytesTransferred, record.threadId, buf.raw[: size.value],
                                bytes(record.cyHeader) if record.cyHeaderValid else None))
        return out

    def log_clear(self) -> None:
        lib().TRAVIX_SimLogClear(self.id)

    def log_capture(self, on: bool) -> None:
        lib().TRAVIX_SimLogCapture(self.id, int(on))

    # -- firmware loader -----------------------------------------------------------------------------
    def loaded_as(self) -> "SimDevice | None":
        loaded = C.c_uint32()
        lib().TRAVIX_SimLoadedAs(self.id, C.byref(loaded))
        return SimDevice(loaded.value) if loaded.value else None

    # -- replay ------------------------------------------------------------------------------------
    def replay_status(self) -> ReplayStatus:
        """The status of the replay this device belongs to (travix.sim.replay)."""
        state, matched, expected, size = C.c_uint32(), C.c_uint64(), C.c_uint64(), C.c_uint32(0)
        lib().raw.TRAVIX_SimReplayStatus(self.id, None, None, None, None, C.byref(size))
        text = C.create_string_buffer(max(size.value, 1))
        size.value = len(text)
        lib().TRAVIX_SimReplayStatus(self.id, C.byref(state), C.byref(matched), C.byref(expected), text,
                                     C.byref(size))
        return ReplayStatus(REPLAY_STATES.get(state.value, str(state.value)), matched.value, expected.value,
                            text.value.decode("latin-1"))

    def __repr__(self) -> str:
        return f"<travix.sim.SimDevice id={self.id}>"


def attach(product_id: int, path: str = "cyusb", serial: int = 0, name: str | None = None) -> SimDevice:
    """Plugs in a simulated device; the library finds it at its next look (travix.devices())."""
    sim_id = C.c_uint32()
    lib().TRAVIX_SimAttach(product_id, PATHS[path], serial, name.encode("latin-1") if name else None,
                           C.byref(sim_id))
    return SimDevice(sim_id.value)


def replay(path: "str | os.PathLike[str]", fast: bool = False) -> SimDevice:
    """Plugs in the devices a recording (travix.record, TRAVIX_RECORD) starts with and replays it:
    they answer every request as recorded, at the recorded pace or, with fast, at once. Returns
    the first device; its replay_status() tells whether the requests matched the recording."""
    sim_id = C.c_uint32()
    lib().TRAVIX_SimAttachReplay(os.fsencode(path), REPLAY_FAST if fast else 0, C.byref(sim_id))
    return SimDevice(sim_id.value)


def reset() -> None:
    """Unplugs every simulated device and clears every log and fault; then closes every slot so
    the library starts afresh."""
    L = lib()
    L.TRAVIX_SimReset()
    L.TRAVIX_ReloadDeviceLinks()


# -- the simulated devices' clock -----------------------------------------------------------------
def clock_virtual(mode: int | str) -> None:
    """Puts every simulated device on real time ("real", 0), on a virtual clock that moves only by
    clock_advance ("stepped", 1), or on a virtual clock that runs free ("free", 2): it jumps to
    the next time a device waits for whenever the devices' readers are settled, so streams run
    as fast as the host can yet give the same samples, overruns and time-outs on every run."""
    lib().TRAVIX_SimClockVirtual(CLOCK_MODES[mode] if isinstance(mode, str) else mode)


def clock_advance(ns: int) -> None:
    """Moves the stepped clock by `ns` nanoseconds, deadline by deadline, and returns once the
    devices' readers have caught up. Raises travix.Error (code 1) unless the clock is stepped."""
    lib().TRAVIX_SimClockAdvance(ns)


def clock_now() -> int:
    """The simulated devices' time in nanoseconds (monotonic; the origin has no meaning)."""
    ns = C.c_uint64()
    lib().TRAVIX_SimClockNow(C.byref(ns))
    return ns.value


class Clock:
    """The simulated devices' virtual clock for a stretch of code; real time again after it.

        with travix.sim.Clock() as clock:      # stepped
            clock.advance(seconds=10 * 60)
    """

    def __init__(self, mode: str = "stepped") -> None:
        if mode not in ("stepped", "free"):
            raise ValueError(f"a virtual clock is 'stepped' or 'free', not {mode!r}")
        self.mode = mode

    def __enter__(self) -> Clock:
        clock_virtual(self.mode)
        return self

    def __exit__(self, *_exc: object) -> None:
        clock_virtual("real")

    def advance(self, seconds: float = 0.0, *, ns: int = 0) -> None:
        """Moves a stepped clock by `seconds` plus `ns` nanoseconds."""
        clock_advance(round(seconds * 1e9) + ns)

    @property
    def now_ns(self) -> int:
        return clock_now()
