// The ZRT requests: synchronisation clock (0xC4), debounce (0x18) and the combined digital and
// DAC write (0x8C). The range-limits record is plain EEPROM (request 0xA2 at 0x1D00).
#include <cstring>

#include "protocol/auxiliary_requests.h"
#include "sim/auxiliary/product_caps.h"
#include "sim/firmware.h"

namespace travix::sim::firmware {

uint32_t SyncClock(TSimDevice& device, TControlRequest& request) {
  if (request.bIn() || request.Length != 0 || !ProductCaps(device.ProductId).bSetCustomClocks) return ERROR_GEN_FAILURE;
  const uint16_t value = request.Setup.Value, index = request.Setup.Index;
  device.Aux.SyncCodes = {uint8_t(value), uint8_t(value >> 8), uint8_t(index), uint8_t(index >> 8)};
  return 0;
}

uint32_t ZrtDebounce(TSimDevice& device, TControlRequest& request) {
  TProductCaps caps = ProductCaps(device.ProductId);
  if (!caps.bDIODebounce || caps.DIOBytes == 0) return ERROR_GEN_FAILURE;
  if (!request.bIn() && request.Setup.Index == kZrtDebounceSet) {
    device.Aux.Debounce = request.Setup.Value;
    return 0;
  }
  if (!request.bIn() || request.Setup.Index != kZrtDebounceRead) return ERROR_GEN_FAILURE;
  // Each port answers the debounce it runs with, low byte first.
  std::vector<uint8_t> state(2 * caps.DIOBytes);
  for (size_t port = 0; port < caps.DIOBytes; ++port) {
    state[2 * port] = uint8_t(device.Aux.Debounce);
    state[2 * port + 1] = uint8_t(device.Aux.Debounce >> 8);
  }
  return Answer(request, state.data(), uint32_t(state.size()));
}

uint32_t CombinedWrite(TSimDevice& device, TControlRequest& request) {
  TProductCaps caps = ProductCaps(device.ProductId);
  if (request.bIn() || caps.DIOBytes == 0 || caps.ImmDACs == 0 || caps.bDACDIOStream) return ERROR_GEN_FAILURE;
  // The block names its own layout; one that disagrees with the product is refused whole.
  const uint32_t size = 2 + caps.DIOBytes + 2 * caps.ImmDACs;
  if (request.Length != size || request.Data[0] != caps.DIOBytes || request.Data[1 + caps.DIOBytes] != 2 * caps.ImmDACs)
    return ERROR_GEN_FAILURE;
  device.Aux.CombinedOutput.assign(request.Data, request.Data + size);
  return 0;
}

}  // namespace travix::sim::firmware
