// What the simulated firmware of a product offers, read from the library's capability table
// (the one list of products), so the firmware and the library cannot disagree.
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

struct TProductCaps {
  uint32_t DIOBytes = 0;
  uint32_t ImmDACs = 0;
  bool bClearFIFO = false;
  bool bDIODebounce = false;
  bool bSetCustomClocks = false;
  bool bDACDIOStream = false;
};

TProductCaps ProductCaps(uint16_t productId);

}  // namespace travix::sim
