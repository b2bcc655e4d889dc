// The EZ-USB CPU control register and the re-enumeration of a loaded device.
#include <cstring>

#include "protocol/memory_requests.h"
#include "sim/firmware.h"
#include "sim/registry.h"

namespace travix::sim::firmware {

namespace {

constexpr uint16_t kFirmwarePidBit = 0x8000;

// Anything in memory but the control register itself counts as an image.
bool HasImage(const TSimDevice& device) {
  const uint8_t* memory = device.pLoaderMemory.get();
  for (uint32_t at = 0; at < kLoaderMemorySize; ++at)
    if (memory[at] && at != kCpuControlAddress) return true;
  return false;
}

// The product with firmware: the device's non-volatile memories and the RAM holding the image
// it runs go with it.
TDeviceRef MakeLoadedDevice(TSimDevice& loader, uint32_t id) {
  auto device = std::make_shared<TSimDevice>(id, uint16_t(loader.ProductId | kFirmwarePidBit),
                                             TDriverPath(loader.Aux.LoadedDriverPath), 0, loader.Name.c_str());
  device->Eeprom = loader.Eeprom;
  device->FirmwareVersion = loader.FirmwareVersion;
  if (loader.pFlash) device->pFlash = std::move(loader.pFlash);
  device->pLoaderMemory = std::move(loader.pLoaderMemory);
  return device;
}

}  // namespace

bool IsCpuControlWrite(const TControlRequest& request) {
  return !request.bIn() && request.Setup.Value == kCpuControlAddress && request.Setup.Length == 1;
}

uint32_t CpuControl(TSimDevice& device, TControlRequest& request) {
  if (!IsCpuControlWrite(request) || request.Setup.Index != 0) return kNotThisHandler;
  uint8_t control = request.Data[0];
  if (device.pLoaderMemory) device.pLoaderMemory[kCpuControlAddress] = control;
  TAuxState& aux = device.Aux;
  if (control & 1) {
    aux.bCpuHeld = true;
    return 0;
  }
  if (!aux.bCpuHeld) return 0;
  aux.bCpuHeld = false;
  ++aux.CpuRestarts;
  if (device.bWaitingForFirmware() && HasImage(device)) aux.LoadedAsId = Reenumerate(device, MakeLoadedDevice);
  return 0;
}

}  // namespace travix::sim::firmware
