// The device requests of continuous acquisition.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kStreamRequest = 0xBC;              // start and stop (out), bytes still held (in)
inline constexpr uint8_t kStreamClockedStartRequest = 0xC5;  // start clocked by counters 1 and 2 of block 0
inline constexpr uint8_t kStreamStartData[4] = {0x07, 0x00, 0x00, 0x01};  // 0x01000007 little-endian
inline constexpr uint8_t kStreamStopData[4] = {0x02, 0x00, 0x02, 0x00};   // 0x00020002 little-endian

}  // namespace travix
