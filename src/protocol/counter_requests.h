// The 8254 counter requests. Value and index layouts are given where the requests are made.
#pragma once

#include <cstdint>

namespace travix {

inline constexpr uint8_t kCounterReadRequest = 0x20;         // one counter's count and status (IN)
inline constexpr uint8_t kCounterModeRequest = 0x21;         // a control word (OUT)
inline constexpr uint8_t kCounterLoadRequest = 0x22;         // a count (OUT)
inline constexpr uint8_t kCounterModeLoadRequest = 0x23;     // a control word and a count (OUT; IN also reads back)
inline constexpr uint8_t kCounterSelectGateRequest = 0x24;   // the gate source (OUT)
inline constexpr uint8_t kCounterReadAllRequest = 0x25;      // every counter's count (IN)
inline constexpr uint8_t kCounterReadLatchedRequest = 0x26;  // every count, latched, and a trailing byte (IN)
inline constexpr uint8_t kCounterWaitGatesRequest = 0x27;    // reports edges of two gates on bulk pipes (OUT)
inline constexpr uint8_t kCounterEndWaitGatesRequest = 0x29; // ends the gate waiting (OUT)

}  // namespace travix
