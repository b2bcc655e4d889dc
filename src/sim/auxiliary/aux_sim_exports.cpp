// The simulation calls of this family (travix_sim.h).
#include <mutex>

#include "api/impl.h"
#include "sim/registry.h"

namespace travix::impl {

// The path is only stored here; MakeLoadedDevice reads it when a released CPU finds an image, so a
// call after that no longer affects the loaded device.
uint32_t TRAVIX_SimLoaderTarget(uint32_t simId, uint32_t driverPath) {
  sim::TDeviceRef device = sim::FindPluggedDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  if (!device->bWaitingForFirmware() || driverPath > TRAVIX_SIM_PATH_WINUSB) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(device->Mutex);
  device->Aux.LoadedDriverPath = driverPath;
  return 0;
}

uint32_t TRAVIX_SimLoadedAs(uint32_t simId, uint32_t* loadedId) {
  sim::TLockedDevice device(simId, loadedId != nullptr);
  // An error returns before anything is written through loadedId.
  if (uint32_t result = device.Result()) return result;
  *loadedId = device->Aux.LoadedAsId;
  return 0;
}

uint32_t TRAVIX_SimCpuState(uint32_t simId, uint32_t* held, uint32_t* restarts) {
  sim::TLockedDevice device(simId);
  if (uint32_t result = device.Result()) return result;
  // Either pointer may be null. The restart count grows only when a held CPU is released, not on
  // repeated releases.
  if (held) *held = device->Aux.bCpuHeld ? 1 : 0;
  if (restarts) *restarts = device->Aux.CpuRestarts;
  return 0;
}

}  // namespace travix::impl
