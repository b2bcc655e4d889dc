// The board's NOR flash as the firmware exposes it: 16-bit word addresses, programming that
// only clears bits, and erasing by 64 KiB sector.
#include <cstring>

#include "sim/firmware.h"

namespace travix::sim::firmware {

namespace {

// The word address is index:value; 64 bits, so no index wraps it back inside the flash.
uint64_t ByteAddress(const usbhost::WINUSB_SETUP_PACKET& setup) {
  return 2 * (uint64_t{setup.Index} << 16 | setup.Value);
}

}  // namespace

uint32_t FlashData(TSimDevice& device, TControlRequest& request) {
  uint64_t address = ByteAddress(request.Setup);
  if (!device.pFlash || address + request.Setup.Length > kFlashSize) return ERROR_GEN_FAILURE;
  uint8_t* bytes = device.pFlash.get() + address;
  if (request.bIn()) return Answer(request, bytes, request.Setup.Length);
  for (uint32_t i = 0; i < request.Length; ++i) bytes[i] &= request.Data[i];
  return 0;
}

uint32_t FlashErase(TSimDevice& device, TControlRequest& request) {
  const usbhost::WINUSB_SETUP_PACKET& setup = request.Setup;
  if (!device.pFlash || request.bIn() || setup.Value != 0 || setup.Length != 0 || setup.Index >= kFlashSectors)
    return ERROR_GEN_FAILURE;
  std::memset(device.pFlash.get() + setup.Index * kFlashSectorSize, 0xFF, kFlashSectorSize);
  return 0;
}

}  // namespace travix::sim::firmware
