// The fast-scan switch request of the block-driven ADC products.
#include "protocol/adc_requests.h"
#include "sim/products.h"
#include "api/impl.h"
#include "sim/firmware.h"
#include "sim/registry.h"

namespace travix::sim {

namespace {

bool HasBlockAdc(uint16_t productId) {
  return FirmwareProduct(productId).bBlockAdc;
}

}  // namespace

namespace firmware {

// Value 0x1E, index 0, one data byte: 1 on, 0 off. Anything else stalls.
uint32_t FastScanSwitch(TSimDevice& device, TControlRequest& request) {
  if (request.bIn() || !HasBlockAdc(device.ProductId)) return ERROR_GEN_FAILURE;
  if (request.Setup.Value != kFastScanSwitchValue || request.Setup.Index != 0 || request.Length != 1 ||
      request.Data[0] > 1)
    return ERROR_GEN_FAILURE;
  device.AdcBulk.FastScanMode = request.Data[0];
  return 0;
}

}  // namespace firmware

}  // namespace travix::sim

namespace travix {

uint32_t impl::TRAVIX_SimAdcFastScanMode(uint32_t simId, uint32_t* mode) {
  sim::TLockedDevice device(simId, mode != nullptr);
  if (uint32_t result = device.Result()) return result;
  *mode = device->AdcBulk.FastScanMode;
  return 0;
}

}  // namespace travix
