// What continuous and ring acquisition take from the neighbouring families: the bulk
// acquisition's busy state, the counters of block 0 and the counts-to-volts rule.
#pragma once

#include <cstdint>

#include "core/device_data.h"

namespace travix {

// A bulk acquisition still has bytes to come on the slot.
bool BulkAcquisitionBusy(const TDeviceData& slot);

// Programs a counter of block 0 to a mode (no count loaded); the request's result.
uint32_t CounterMode(uint32_t slot, uint32_t counter, uint32_t mode);

// The divisors of the counter clock for a rate (Hz) from the slot's RootClock; the rate becomes
// the one achieved. False when the rate gives no divisors a 16-bit counter can take.
bool FindStreamDivisors(double rootClock, double& rate, uint32_t& divisorA, uint32_t& divisorB);

// Volts of the average of a channel's counts under its range byte.
double CountsToVolts(double averageCounts, uint8_t rangeByte);

}  // namespace travix
