// The analog output requests. The products whose DAC runs off the digital stream use its
// requests (dio_requests.h) as well.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kDacStreamControlRequest = 0xB0;  // stream control bits as value (OUT)
inline constexpr uint8_t kDacStreamClearRequest = 0xB1;    // empties the stream's buffer (OUT)
inline constexpr uint8_t kDacSampleClockRequest = 0xB2;    // sample clock: index divides 12 MHz (OUT)
inline constexpr uint8_t kDacImmediateRequest = 0xB3;      // one channel (value, index) or 17-byte groups (OUT)
inline constexpr uint8_t kDacBoardRangeRequest = 0xB7;     // range code as value (OUT); 2-byte setting (IN)
inline constexpr uint8_t kDacChannelCalRequest = 0xF0;     // index: the channel whose table was erased (OUT)

// The stream control values.
inline constexpr uint16_t kDacControlStart = 0x01;
inline constexpr uint16_t kDacControlInterlock = 0x20;
inline constexpr uint16_t kDacControlReset = 0x80;

}  // namespace travix
