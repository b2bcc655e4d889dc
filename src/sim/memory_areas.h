// Device memory as TRAVIX_SimMemory reaches it, by area number (TRAVIX_SIM_AREA_...).
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// An area's bytes as the device holds them; null Bytes: the device lacks the area.
struct TArea {
  uint8_t* Bytes;
  uint32_t Size;
};

// The families' areas (sim/<family>/), with the device's mutex held.
TArea DioOutArea(TSimDevice& device);
TArea DioInArea(TSimDevice& device);
TArea DacOutArea(TSimDevice& device);
TArea AdcConfigArea(TSimDevice& device);
TArea AdcCalArea(TSimDevice& device);

// 0; 87 for an unknown area, 1349 for an area this device lacks, 24 for a range past its end.
// The caller holds the device's mutex.
uint32_t AccessMemory(TSimDevice& device, uint32_t area, uint32_t offset, void* buffer, uint32_t size, bool write);

}  // namespace travix::sim
