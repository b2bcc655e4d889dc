// Device memory as TRAVIX_SimMemory reaches it, by area number (TRAVIX_SIM_AREA_...).
#pragma once

#include <cstdint>

#include "sim/sim_device.h"

namespace travix::sim {

// 0; 87 for an unknown area, 1349 for an area this device lacks, 24 for a range past its end.
// The caller holds the device's mutex.
uint32_t AccessMemory(TSimDevice& device, uint32_t area, uint32_t offset, void* buffer, uint32_t size, bool write);

}  // namespace travix::sim
