// Helpers shared by the simulated analog output firmware's units.
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim::dac {

// The state with the product's capabilities filled in. Mutex held.
TDacState& State(TSimDevice& device);
// Sets what a channel outputs.
void SetOutput(TDacState& state, uint32_t channel, uint16_t value);

}  // namespace travix::sim::dac
