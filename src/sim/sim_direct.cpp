#include "sim/sim_direct.h"

#include "sim/registry.h"
#include "sim/transfer.h"
#include "os/thread/thread_exit.h"

namespace travix::sim {

uint32_t DirectControl(uint32_t simId, const usbhost::WINUSB_SETUP_PACKET& setup, uint8_t* data, uint32_t length,
                       uint32_t* transferred) {
  // The device a thread used last is kept, so that the registry's lookup stays out of what
  // is measured, as the handle lookup does; a reset makes every id look again.
  struct TCache {
    uint32_t Id = 0;
    uint64_t Resets = 0;
    TDeviceRef Device;
  };
  constinit static TThreadKey cacheKey;
  TCache& cache = PerThread<TCache>(cacheKey);
  *transferred = 0;
  uint64_t resets = ResetCount();
  if (cache.Id != simId || cache.Resets != resets || !cache.Device) {
    cache.Device = FindDevice(simId);
    cache.Id = simId;
    cache.Resets = resets;
  }
  if (!cache.Device) return ERROR_FILE_NOT_FOUND;
  return WinUsbControl(*cache.Device, setup, data, length, transferred);
}

}  // namespace travix::sim
