// The steps every counter export shares: the checks in their order, and the requests.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/counter_requests.h"

namespace travix {

// PrepareDevice, then 1349 for a device without counters.
uint32_t PrepareCounters(uint32_t& deviceIndex);
// PrepareCounters, then ResolveCounterAddress (487).
uint32_t PrepareCounter(uint32_t& deviceIndex, uint32_t& block, uint32_t& counter);
// PrepareCounter, then 487 for a mode above 5.
uint32_t PrepareCounterMode(uint32_t& deviceIndex, uint32_t& block, uint32_t& counter, uint32_t mode);

// A vendor OUT request without data.
uint32_t SendCounterRequest(uint32_t slot, uint8_t request, uint16_t value, uint16_t index);
// A vendor IN request for exactly `bytes.size()` bytes: 13 (and `bytes` as they were) when the
// device answers fewer, so no caller takes a half-read value for a reading.
uint32_t ReadCounterReply(uint32_t slot, uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t>& bytes);

// Every counter's reading (request 0x25), 3 × Counters words in flat order, into `counts`,
// which is resized to fit. The slot is prepared and has counters. On failure `counts` is as it
// was.
uint32_t ReadAllCounts(uint32_t slot, std::vector<uint16_t>& counts);

}  // namespace travix
