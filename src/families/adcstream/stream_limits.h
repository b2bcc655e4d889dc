// The largest continuous and ring acquisitions a start accepts. Beyond these a start would
// spend minutes allocating memory no device can fill, so it is refused before anything is sent.
#pragma once

#include <cstdint>

namespace travix {

// One buffer is one bulk read: 16 MiB is about a third of a second of the fastest device.
constexpr uint32_t kMaxStreamBufBytes = 0x1000000;
// The buffers made at the start, and a ring: 256 MiB, about five seconds of the fastest device.
constexpr uint64_t kMaxStreamPoolBytes = 0x10000000;
constexpr uint32_t kMaxRingBytes = 0x10000000;

// 0, or 1784 for a buffer above kMaxStreamBufBytes or a first pool above kMaxStreamPoolBytes.
uint32_t CheckStreamLimits(uint32_t bufSize, uint32_t bufCount);
// 0, or 1784 for a ring above kMaxRingBytes.
uint32_t CheckRingLimit(uint32_t ringBytes);

}  // namespace travix
