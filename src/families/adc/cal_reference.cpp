// ADC_GetCalRefV: channel 0 measured on the internal ground or reference, in volts.
#include <vector>

#include "families/adc/acquisition_busy.h"
#include "families/adc/adc_block.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint8_t kGroundMode = 1;
constexpr uint8_t kReferenceMode = 3;
constexpr uint8_t kBipolarModeBit = 4;

// The block that measures channel 0 alone, 256 conversions, on the selected source under the
// range code of the entry block's byte 0.
std::vector<uint8_t> ReferenceBlock(const std::vector<uint8_t>& entry, uint32_t selector) {
  std::vector<uint8_t> scratch(entry.size(), 0);
  scratch[0] = entry[0];
  scratch[adc::kCalModeByte] = uint8_t((selector ? kReferenceMode : kGroundMode) | (entry[0] & 1 ? kBipolarModeBit : 0));
  scratch[adc::kLimitsByte] = 0;
  scratch[adc::kOversampleByte] = 255;
  if (scratch.size() > adc::kLimitsExtByte) scratch[adc::kLimitsExtByte] = 0;
  return scratch;
}

}  // namespace

uint32_t impl::ADC_GetCalRefV(uint32_t DeviceIndex, uint32_t CalRefIndex, double* pRef) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk || slot.ConfigBytes < 20) return ERROR_BAD_TOKEN_TYPE;
  if (!pRef) return ERROR_INVALID_PARAMETER;
  // Held from the block's change to its restore, so no scan or acquisition of another thread
  // runs on the measuring block.
  adc::TScanHold hold(DeviceIndex);
  if (hold.Code()) return hold.Code();
  std::vector<uint8_t> entry(slot.ConfigBytes);
  uint32_t size = slot.ConfigBytes;
  code = ADC_GetConfig(DeviceIndex, entry.data(), &size);
  if (code) return code;
  auto restore = [&] {
    uint32_t bytes = uint32_t(entry.size());
    return ADC_SetConfig(DeviceIndex, entry.data(), &bytes);
  };
  if (CalRefIndex > 1) {
    restore();
    return ERROR_INVALID_INDEX;
  }
  try {
    std::vector<uint8_t> scratch = ReferenceBlock(entry, CalRefIndex);
    size = uint32_t(scratch.size());
    ADC_SetConfig(DeviceIndex, scratch.data(), &size);
    std::vector<double> volts(256);
    code = ADC_GetScanV(DeviceIndex, volts.data());
    if (code == 0) *pRef = volts[0];
  } catch (...) {
    code = ERROR_INTERNAL_ERROR;
  }
  uint32_t restored = restore();
  return code ? code : restored;
}

}  // namespace travix
