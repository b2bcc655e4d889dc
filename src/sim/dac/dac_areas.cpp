// The family's memory areas for TRAVIX_SimMemory.
#include "sim/dac/dac_firmware.h"
#include "sim/memory_areas.h"

namespace travix::sim {

TArea DacOutArea(TSimDevice& device) {
  TDacState& state = dac::State(device);
  if (state.Channels == 0) return {nullptr, 0};
  return {state.Outputs.data(), 2 * state.Channels};
}

}  // namespace travix::sim
