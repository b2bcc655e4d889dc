// Gate events raised from outside (TRAVIX_SimCounterGateEvent).
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// A rising edge on gate input `gate` (a flat counter number the device has): it triggers or
// restarts that counter as its mode says and, while the device waits for gate events on that
// gate, queues `value` for the waiting pipe. Gives bit 0 when queued for pipe 0x82 (the first
// gate), bit 1 for pipe 0x86 (the second). The device's Mutex is held.
uint32_t RaiseGateEvent(TSimDevice& device, uint32_t gate, uint16_t value, uint64_t nowNs);

}  // namespace travix::sim
