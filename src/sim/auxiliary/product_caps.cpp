#include "sim/auxiliary/product_caps.h"

#include "core/capability_table.h"

namespace travix::sim {

TProductCaps ProductCaps(uint16_t productId) {
  TDeviceData slot;
  slot.PID = productId;
  ApplyCapabilityTable(slot);
  TProductCaps caps;
  caps.DIOBytes = slot.DIOBytes;
  caps.ImmDACs = slot.ImmDACs;
  caps.bClearFIFO = slot.bClearFIFO;
  caps.bDIODebounce = slot.bDIODebounce;
  caps.bSetCustomClocks = slot.bSetCustomClocks;
  caps.bDACDIOStream = slot.bDACDIOStream;
  return caps;
}

}  // namespace travix::sim
