// Acquisitions started by counter 2 of block 0: with bit 0 of the trigger byte set, a rising
// edge of that counter's output starts an acquisition that waits for its start (the fast
// internal-trigger scan pulses the counter for it). Called with the device's Mutex held.
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// An acquisition is armed now: only the edges after this start it.
void ArmCounterTrigger(TSimDevice& device, uint64_t nowNs);
// True once counter 2 of block 0 has risen since the arming while the trigger byte's bit 0 is set.
bool CounterTriggerFired(TSimDevice& device, uint64_t nowNs);

}  // namespace travix::sim
