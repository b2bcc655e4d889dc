/*
 * Turns a requested sample rate into a 16-bit divisor of 12 MHz and readies the DAC for samples.
 * ReadyOutput checks the rate first, then sends reset, clear and clock in that order.
 */
#include "families/dac/dac_common.h"

#include <cmath>

#include "api/impl.h"

namespace travix::dac {

namespace {
constexpr double kSampleClockHz = 12000000.0;
}

uint32_t SendRequest(uint32_t index, uint8_t request, uint16_t value, uint16_t requestIndex) {
  return impl::GenericVendorWrite(index, request, value, requestIndex, 0, nullptr);
}

uint32_t SampleClockDivisor(const double* pRate, uint16_t& divisor) {
  // The negated comparison also refuses NaN; an infinite rate gets past it but gives a divisor of
  // 0, refused below.
  if (!pRate || !(*pRate > 0.0)) return ERROR_INVALID_PARAMETER;
  // 44100 Hz gives 272.1, hence 272, and ApplySampleClock reports about 44117.65 Hz.
  double rounded = std::nearbyint(kSampleClockHz / *pRate);  // the default mode rounds ties to even
  if (!(rounded >= 1.0 && rounded <= 65535.0)) return ERROR_INVALID_PARAMETER;
  divisor = uint16_t(rounded);
  return ERROR_SUCCESS;
}

void ApplySampleClock(TDeviceData& slot, uint16_t divisor, double* pRate) {
  slot.CtrDivisor = divisor;
  *pRate = kSampleClockHz / divisor;
}

uint32_t ReadyOutput(uint32_t index, double* pRate) {
  uint16_t divisor = 0;
  uint32_t code = SampleClockDivisor(pRate, divisor);
  if (code) return code;
  if ((code = SendRequest(index, kDacStreamControlRequest, kDacControlReset, 0))) return code;
  if ((code = SendRequest(index, kDacStreamClearRequest, 0, 0))) return code;
  ApplySampleClock(DeviceTable[index], divisor, pRate);
  return SendRequest(index, kDacSampleClockRequest, 0, divisor);
}

}  // namespace travix::dac
