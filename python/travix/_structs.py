"""The simulator's record structures, laid out as in travix_sim.h."""

import ctypes as C
from typing import Any


class TTravixSimTransfer(C.Structure):
    _fields_ = [
        ("kind", C.c_uint32), ("requestType", C.c_uint8), ("request", C.c_uint8),
        ("value", C.c_uint16), ("index", C.c_uint16), ("length", C.c_uint16),
        ("pipeId", C.c_uint8), ("cyHeaderValid", C.c_uint8), ("cyHeader", C.c_uint8 * 38),
        ("result", C.c_uint32), ("bytesTransferred", C.c_uint32), ("threadId", C.c_uint32),
    ]


class TTravixSimDioStream(C.Structure):
    _fields_ = [
        ("starts", C.c_uint32), ("reading", C.c_uint32), ("clockBlocks", C.c_uint32),
        ("clockFlags", C.c_uint32), ("writeWord", C.c_uint16), ("readWord", C.c_uint16),
        ("writeHz", C.c_double), ("readHz", C.c_double),
    ]


class TTravixSimAdcStream(C.Structure):
    _fields_ = [
        ("running", C.c_uint32), ("clocked", C.c_uint32), ("divisorA", C.c_uint16),
        ("divisorB", C.c_uint16), ("starts", C.c_uint32), ("rate", C.c_double),
        ("samplesSent", C.c_uint64), ("samplesDropped", C.c_uint64), ("heldBytes", C.c_uint64),
    ]


class TTravixSimDacState(C.Structure):
    _fields_ = [
        ("rangeCode", C.c_uint32), ("rangeWrites", C.c_uint32), ("divisor", C.c_uint16),
        ("clockRunning", C.c_uint8), ("interlock", C.c_uint8), ("words", C.c_uint64),
        ("points", C.c_uint64), ("frames", C.c_uint64), ("streamEnds", C.c_uint64),
    ]


def as_dict(record: C.Structure) -> dict[str, Any]:
    out: dict[str, Any] = {}
    for name, _ in record._fields_:
        value = getattr(record, name)
        out[name] = bytes(value) if isinstance(value, C.Array) else value
    return out


class TTravixCapabilities(C.Structure):
    """What a device can do (travix.h); StructSize is set to the structure's size before a call."""
    _fields_ = [
        ("StructSize", C.c_uint32), ("Slot", C.c_uint32), ("ProductId", C.c_uint32),
        ("DriverPath", C.c_uint32), ("Simulated", C.c_uint32), ("Features", C.c_uint32),
        ("CounterClockHz", C.c_double), ("DIOBytes", C.c_uint32), ("DIODirectionBits", C.c_uint32),
        ("DIOTristateBits", C.c_uint32), ("CounterBlocks", C.c_uint32), ("ADCChannels", C.c_uint32),
        ("ADCMuxChannels", C.c_uint32), ("ADCConfigBytes", C.c_uint32), ("ImmediateADCs", C.c_uint32),
        ("ImmediateDACs", C.c_uint32), ("DACStreamChannels", C.c_uint32), ("FlashSectors", C.c_uint32),
        ("WatchdogBytes", C.c_uint32),
    ]


class TTravixLibraryInfo(C.Structure):
    _fields_ = [
        ("StructSize", C.c_uint32), ("VersionMajor", C.c_uint32), ("VersionMinor", C.c_uint32),
        ("VersionPatch", C.c_uint32), ("CapabilityTableRevision", C.c_uint32), ("HardwareProvider", C.c_uint32),
    ]


class TTravixBlockInfo(C.Structure):
    _fields_ = [
        ("bytes", C.c_uint32), ("flags", C.c_uint32), ("index", C.c_uint64), ("firstSample", C.c_uint64),
        ("droppedBlocks", C.c_uint64), ("droppedSamples", C.c_uint64), ("arrivalMonotonicNs", C.c_uint64),
        ("arrivalUtcNs", C.c_int64),
    ]


class TTravixBlockQueueStatus(C.Structure):
    _fields_ = [
        ("blocks", C.c_uint64), ("samples", C.c_uint64), ("droppedBlocks", C.c_uint64),
        ("droppedSamples", C.c_uint64), ("queued", C.c_uint32), ("ended", C.c_uint32),
    ]


class TTravixFirmwareReport(C.Structure):
    _fields_ = [
        ("StructSize", C.c_uint32), ("ProductId", C.c_uint32), ("Outcome", C.c_uint32),
        ("Records", C.c_uint32), ("RefusedRecords", C.c_uint32), ("Bytes", C.c_uint32),
        ("Path", C.c_char_p),
    ]
