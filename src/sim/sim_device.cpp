/*
 * Builds a simulated device's memories and keeps the state of its bulk pipes. Queued bytes,
 * sources and abort counts sit in three vectors that share the index of the address in
 * BulkEndpoints, so each lookup by address finds that index first. Replacing a source or aborting
 * a pipe changes this state, then tells the clock whom to expect, then wakes the waiting readers;
 * callers hold Mutex for both.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/memory_requests.h"
#include "sim/products.h"
#include "usbhost/interface_guids.h"

namespace travix::sim {

namespace {

GUID InterfaceClassOf(TDriverPath driverPath) {
  switch (driverPath) {
    case TDriverPath::dpCyUsb: return CyUsbInterfaceGuid;
    case TDriverPath::dpWinUsb: return WinUsbInterfaceGuid;
    case TDriverPath::dpLoader: break;
  }
  return LoaderInterfaceGuid;
}

// As Windows names a USB device interface: bus, vendor and product, instance, class.
std::string InterfacePath(uint16_t productId, uint32_t id, const GUID& g) {
  // The longest result is 84 characters (a ten-digit id, a 36-character GUID), so 128 leaves room
  // for the terminator.
  char text[128];
  std::snprintf(text, sizeof text,
                "\\\\?\\usb#vid_%04x&pid_%04x#travixsim%u#{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                kVendorId, productId, id, static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The library's capability table is the one list of which products carry flash.
bool HasFlash(uint16_t productId) {
  return FirmwareProduct(productId).FlashSectors > 0;
}

}  // namespace

// Members initialise in declaration order, so InterfaceClass must stay declared before Path, which
// is built from it.
TSimDevice::TSimDevice(uint32_t id, uint16_t productId, TDriverPath driverPath, uint64_t serialNumber,
                       const char* name, const char* path)
    : Id(id),
      ProductId(productId),
      DriverPath(driverPath),
      Name(name ? name : ""),
      InterfaceClass(InterfaceClassOf(driverPath)),
      Path(path ? path : InterfacePath(productId, id, InterfaceClass)),
      BulkEndpoints{0x86, 0x82, 0x02} {
  // Lowest byte first: serial 0x0102 stores 0x02 at kSerialNumberAddress and 0x01 after it.
  for (uint32_t i = 0; i < 8; ++i) Eeprom[kSerialNumberAddress + i] = static_cast<uint8_t>(serialNumber >> (8 * i));
  if (bWaitingForFirmware()) pLoaderMemory = std::make_unique<uint8_t[]>(kLoaderMemorySize);
  if (HasFlash(productId)) {
    pFlash = std::make_unique_for_overwrite<uint8_t[]>(kFlashSize);
    std::memset(pFlash.get(), 0xFF, kFlashSize);  // as erased
  }
  // Pipes never grows after this loop, which keeps the pointers from PipeData valid.
  for (uint8_t address : BulkEndpoints) Pipes.emplace_back(address & 0x80 ? TByteRing::kUnbounded : kOutCaptureBytes);
  Sources.resize(BulkEndpoints.size());
  Aborts.resize(BulkEndpoints.size());
}

bool TSimDevice::HasBulkEndpoint(uint8_t address) const {
  return std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address) != BulkEndpoints.end();
}

TByteRing* TSimDevice::PipeData(uint8_t address) {
  auto it = std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address);
  return it != BulkEndpoints.end() ? &Pipes[it - BulkEndpoints.begin()] : nullptr;
}

void TSimDevice::SetInSource(uint8_t address, std::unique_ptr<TInSource> source) {
  auto it = std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address);
  if (it == BulkEndpoints.end() || !(address & 0x80)) return;
  Sources[it - BulkEndpoints.begin()] = std::move(source);
  // Release comes before ExpectReader: the other way round, it would cancel the new source's
  // expectation together with the old one's. A null source only releases.
  ReleasePipe(*this, address);
  if (TInSource* now = Sources[it - BulkEndpoints.begin()].get(); now && now->Continues(*this))
    ExpectReader(*this, address);
  WakeReaders();
}

TInSource* TSimDevice::InSource(uint8_t address) {
  auto it = std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address);
  return it != BulkEndpoints.end() ? Sources[it - BulkEndpoints.begin()].get() : nullptr;
}

void TSimDevice::AbortPipe(uint8_t address) {
  auto it = std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address);
  if (it == BulkEndpoints.end()) return;
  // Counted before the wake-up, so a woken read that compares with the count at its start sees the
  // difference.
  ++Aborts[it - BulkEndpoints.begin()];
  ReleasePipe(*this, address);
  WakeReaders();
}

uint64_t TSimDevice::PipeAborts(uint8_t address) const {
  auto it = std::find(BulkEndpoints.begin(), BulkEndpoints.end(), address);
  return it != BulkEndpoints.end() ? Aborts[it - BulkEndpoints.begin()] : 0;
}

}  // namespace travix::sim
