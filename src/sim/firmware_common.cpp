// Requests every simulated device answers, and the boot loader of devices waiting for firmware.
#include <algorithm>
#include <cstring>

#include "protocol/identity_requests.h"
#include "sim/firmware.h"

namespace travix::sim {

uint32_t Answer(TControlRequest& request, const void* bytes, uint32_t size) {
  request.Transferred = std::min(size, request.Length);
  if (request.Transferred > 0) std::memcpy(request.Data, bytes, request.Transferred);
  return 0;
}

namespace firmware {

namespace {

// A memory window [value, value + length) must lie inside the memory, else the request stalls.
uint32_t AccessWindow(uint8_t* memory, uint32_t size, TControlRequest& request) {
  uint32_t address = request.Setup.Value;
  if (address + uint32_t{request.Setup.Length} > size) return ERROR_GEN_FAILURE;
  if (request.bIn()) return Answer(request, memory + address, request.Setup.Length);
  if (request.Length > 0) std::memcpy(memory + address, request.Data, request.Length);
  return 0;
}

}  // namespace

uint32_t GetDescriptor(TSimDevice& device, TControlRequest& request) {
  if (request.Setup.RequestType != 0x80 || request.Setup.Value != kDeviceDescriptorValue) return ERROR_GEN_FAILURE;
  const uint8_t descriptor[kDeviceDescriptorSize] = {
      18, 1,                  // bLength, bDescriptorType
      0x00, 0x02,             // bcdUSB 2.0
      0xFF, 0xFF, 0xFF,       // vendor-specific class, subclass, protocol
      64,                     // bMaxPacketSize0
      kVendorId & 0xFF, kVendorId >> 8,
      static_cast<uint8_t>(device.ProductId), static_cast<uint8_t>(device.ProductId >> 8),
      0x00, 0x01,             // bcdDevice 1.00
      1, 2, 3,                // iManufacturer, iProduct, iSerialNumber
      1,                      // bNumConfigurations
  };
  return Answer(request, descriptor, sizeof descriptor);
}

uint32_t GetName(TSimDevice& device, TControlRequest& request) {
  if (!request.bIn() || request.Setup.Value != kNameValue || request.Setup.Index != 0) return ERROR_GEN_FAILURE;
  // A string descriptor; the attach name is 8-bit text, widened byte by byte to UTF-16LE.
  uint8_t reply[2 + 2 * kMaxNameLength];
  uint32_t size = 2 + 2 * static_cast<uint32_t>(device.Name.size());
  reply[0] = static_cast<uint8_t>(size);
  reply[1] = 3;
  for (size_t i = 0; i < device.Name.size(); ++i) {
    reply[2 + 2 * i] = static_cast<uint8_t>(device.Name[i]);
    reply[3 + 2 * i] = 0;
  }
  return Answer(request, reply, size);
}

uint32_t Eeprom(TSimDevice& device, TControlRequest& request) {
  if (request.Setup.Index != 0) return ERROR_GEN_FAILURE;
  return AccessWindow(device.Eeprom.data(), kEepromSize, request);
}

uint32_t FirmwareVersion(TSimDevice& device, TControlRequest& request) {
  if (!request.bIn()) return ERROR_GEN_FAILURE;
  return Answer(request, device.FirmwareVersion.data(), static_cast<uint32_t>(device.FirmwareVersion.size()));
}

uint32_t LoaderMemory(TSimDevice& device, TControlRequest& request) {
  // The CPU control register belongs to the EZ-USB core, with or without firmware (CpuControl).
  if (IsCpuControlWrite(request)) return kNotThisHandler;
  // Only the EZ-USB boot loader knows this request otherwise; loaded firmware does not.
  if (!device.bWaitingForFirmware()) return ERROR_GEN_FAILURE;
  return AccessWindow(device.pLoaderMemory.get(), kLoaderMemorySize, request);
}

}  // namespace firmware

}  // namespace travix::sim
