// What the auxiliary requests' firmware of a product offers, from the firmware's own model
// (sim/products.h).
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
