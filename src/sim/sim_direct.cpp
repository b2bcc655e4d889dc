#include "sim/sim_direct.h"

#include "sim/registry.h"
#include "sim/transfer.h"

namespace travix::sim {

uint32_t DirectControl(uint32_t simId, const usbhost::WINUSB_SETUP_PACKET& setup, uint8_t* data, uint32_t length,
                       uint32_t* transferred) {
  *transferred = 0;
  TDeviceRef device = FindDevice(simId);
  if (!device) return ERROR_FILE_NOT_FOUND;
  return WinUsbControl(*device, setup, data, length, transferred);
}

}  // namespace travix::sim
