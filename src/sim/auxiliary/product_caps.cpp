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

bool HasExtendedCommands(const TSimDevice& device) {
  const auto& version = device.FirmwareVersion;
  return version[0] != 0xFF && version[0] >= 3 && (version[2] & 0x02);
}

}  // namespace travix::sim
