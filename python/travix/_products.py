"""What each product family can do, by product ID ranges (the C interface reports only the
digital bytes and counter blocks; the rest follows from the product ID)."""

from __future__ import annotations

# (first PID, last PID, capabilities)
_TABLE = (
    (0x4001, 0x4002, {"dac", "dac_stream"}),
    (0x4003, 0x4003, {"dac"}),
    (0x8008, 0x800A, {"dio_stream", "spi"}),
    (0x800C, 0x800F, {"dio_stream", "spi", "dac", "dac_stream"}),
    (0x8020, 0x8020, {"gates"}),
    (0x8036, 0x8037, {"adc_immediate"}),
    (0x8040, 0x805F, {"adc", "adc_stream"}),
    (0x8140, 0x815F, {"adc", "adc_stream", "dac"}),
    (0x8060, 0x8060, {"dac", "flash"}),
    (0x8070, 0x807F, {"dac", "flash"}),
    (0x8068, 0x8068, {"dio_stream", "dac", "dac_stream"}),
    (0x8180, 0x8180, {"dio_stream"}),
)


def capabilities(pid: int, dio_bytes: int, counters: int) -> frozenset:
    caps = set()
    if dio_bytes:
        caps.add("dio")
    if counters:
        caps.add("counters")
    for first, last, extra in _TABLE:
        if first <= (pid & 0xFFFF) <= last:
            caps |= extra
    return frozenset(caps)


def adc_channels(pid: int) -> int:
    low = pid & ~0x100
    if 0x8045 <= low <= 0x8049:
        return 64
    if 0x804A <= low <= 0x805F:
        return ((low - 0x804A) // 5 + 1) * 32
    return 16
