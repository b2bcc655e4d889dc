// The family's memory areas for TRAVIX_SimMemory: the output latches and the line inputs.
#include "sim/dio/dio_sim.h"
#include "sim/memory_areas.h"

namespace travix::sim {

namespace {

TArea AreaOf(std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {nullptr, 0};
  return {bytes.data(), static_cast<uint32_t>(bytes.size())};
}

}  // namespace

TArea DioOutArea(TSimDevice& device) { return AreaOf(DioOf(device).Outputs); }
TArea DioInArea(TSimDevice& device) { return AreaOf(DioOf(device).Inputs); }

}  // namespace travix::sim
