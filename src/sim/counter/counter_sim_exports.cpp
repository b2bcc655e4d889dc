// The simulation calls of the counters (travix_sim.h).
#include <mutex>

#include "api/impl.h"
#include "sim/counter/counter_model.h"
#include "sim/counter/gate_events.h"
#include "sim/registry.h"

namespace travix::impl {

namespace {

// The device's counters with its Mutex held: 0, 2 for no such device, 1349 without counters,
// 87 for a counter it lacks.
uint32_t CheckCounter(sim::TSimDevice& device, uint32_t counter) {
  uint32_t counters = sim::CounterCount(device);
  if (counters == 0) return ERROR_BAD_TOKEN_TYPE;
  return counter < counters ? 0 : ERROR_INVALID_PARAMETER;
}

}  // namespace

uint32_t TRAVIX_SimCounterFreeze(uint32_t simId, uint32_t counter, uint32_t freeze) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (freeze > 1) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  if (uint32_t code = CheckCounter(*device, counter)) return code;
  sim::FreezeCounter(*device, counter, freeze != 0, sim::Now());
  return 0;
}

uint32_t TRAVIX_SimCounterGateEvent(uint32_t simId, uint32_t gate, uint16_t value, uint32_t* queued) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  std::lock_guard lock(device->Mutex);
  if (uint32_t code = CheckCounter(*device, gate)) return code;
  uint32_t pipes = sim::RaiseGateEvent(*device, gate, value, sim::Now());
  if (queued) *queued = pipes;
  return 0;
}

}  // namespace travix::impl
