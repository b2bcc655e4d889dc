#include <array>

#include "sim/firmware.h"

namespace travix::sim {

namespace {

constexpr TRequestEntry kRequests[] = {
    {rcStandard, 0x06, firmware::GetDescriptor},
    {rcVendor, 0x06, firmware::GetName},
    {rcVendor, 0xA0, firmware::LoaderMemory},
    {rcVendor, 0xA2, firmware::Eeprom},
    {rcVendor, 0xA3, firmware::FirmwareVersion},
    {rcVendor, 0xB5, firmware::FlashData},
    {rcVendor, 0xFC, firmware::FlashErase},
};

// Indexed by class << 8 | request, made at compile time.
constexpr auto kHandlers = [] {
  std::array<TRequestHandler, 4 * 256> handlers{};
  for (const TRequestEntry& entry : kRequests) handlers[entry.Class << 8 | entry.Request] = entry.Handler;
  return handlers;
}();

}  // namespace

uint32_t DispatchControl(TSimDevice& device, TControlRequest& request) {
  TRequestHandler handler = kHandlers[((request.Setup.RequestType >> 5) & 3) << 8 | request.Setup.Request];
  return handler ? handler(device, request) : ERROR_GEN_FAILURE;
}

}  // namespace travix::sim
