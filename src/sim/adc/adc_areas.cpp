// The family's memory areas for TRAVIX_SimMemory.
#include "sim/adc/adc_engine.h"
#include "sim/memory_areas.h"

#include <bit>

namespace travix::sim {

static_assert(std::endian::native == std::endian::little, "the table area shows the entries as they lie in memory");

TArea AdcConfigArea(TSimDevice& device) {
  uint32_t size = AdcProfile(device).ConfigBytes;
  return {size ? device.Adc.ConfigBlock.data() : nullptr, size};
}

// The bipolar table, then the unipolar one, little-endian entries.
TArea AdcCalArea(TSimDevice& device) {
  if (!AdcProfile(device).bADCBulk) return {nullptr, 0};
  return {reinterpret_cast<uint8_t*>(CalTables(device)), 2 * kCalEntries * 2};
}

}  // namespace travix::sim
