// The 8254 counters as the library addresses them, and the divisor search of the output
// frequency. The other families that drive block 0's counters use these too.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix {

constexpr uint32_t kCountersPerBlock = 3;
constexpr uint32_t kMaxCounterMode = 5;
constexpr uint32_t kMaxCounterCount = 65535;

// Normalises a counter address in place. A block other than 0 must be below the slot's Counters
// with a counter below 3; block 0 takes a flat counter number over all blocks (block * 3 +
// counter). 0, or 487 when the address names no counter of the slot.
uint32_t ResolveCounterAddress(const TDeviceData& slot, uint32_t& block, uint32_t& counter);

// The control word of a mode: counter select, low then high byte, the mode, binary counting.
constexpr uint8_t CounterControlWord(uint32_t counter, uint32_t mode) {
  return static_cast<uint8_t>(counter << 6 | mode << 1 | 0x30);
}
// The value field of a counter request: the block in the low byte, a byte above it.
constexpr uint16_t CounterRequestValue(uint32_t block, uint8_t high) { return static_cast<uint16_t>(block | high << 8); }

// Two divisors a and b with rootClock / (a * b) as close to `frequency` (> 0) as the search
// finds, which replaces `frequency` by rootClock / (a * b). Starts at the square root of the
// ratio and walks b downwards while the matching a stays at most 65535; of equal errors the
// first found wins, an exact hit ends the search. Rounding is to the nearest, ties to even.
// False, with nothing changed, when a rounding leaves the unsigned 32-bit range (an invalid or
// overflowing operation). The divisors may exceed 65535 for very low frequencies.
bool FindCounterDivisors(double rootClock, double& frequency, uint32_t& a, uint32_t& b);

// FindCounterDivisors for divisors a pair of 16-bit counters can take: when the search gives a
// divisor above 65535 (frequencies below rootClock / 65535 squared), both become 65535, the
// slowest pair, and `frequency` is that pair's. So the frequency given back is always the one
// the counters produce.
bool FindCounterCounts(double rootClock, double& frequency, uint16_t& a, uint16_t& b);

}  // namespace travix
