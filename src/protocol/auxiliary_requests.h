// The auxiliary requests: FIFO clearing, stream status and the ZRT devices' own requests.
// ZRT port reads use the digital read request (dio_requests.h), its range limits the EEPROM
// (memory_requests.h).
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kFifoClearMethod0Request = 0x35;   // clears the FIFO, method 0 (OUT)
inline constexpr uint8_t kFifoClearMethod1Request = 0x34;   // clears the FIFO, method 1 (OUT)
inline constexpr uint8_t kFifoClearMethod5Request = 0x38;   // clears the FIFO, method 5 (OUT)
inline constexpr uint8_t kFifoClearMethod86Request = 0x36;  // clears the FIFO, method 86 (OUT)
inline constexpr uint8_t kStreamStatusRequest = 0xB4;       // the 32-bit stream status word (IN)

inline constexpr uint8_t kSyncClockRequest = 0xC4;      // ZRT synchronisation clock codes in value and index (OUT)
inline constexpr uint8_t kZrtDebounceRequest = 0x18;    // ZRT debounce: set (OUT) or read per port (IN)
inline constexpr uint16_t kZrtDebounceSet = 0x0100;     // index of the set form
inline constexpr uint16_t kZrtDebounceRead = 0x0101;    // index of the read form
inline constexpr uint8_t kCombinedWriteRequest = 0x8C;  // digital and DAC outputs in one block (OUT)

}  // namespace travix
