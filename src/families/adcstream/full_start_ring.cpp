// ADC_FullStartRing: configuration, calibration, ring start and the counter clock in one call,
// stopping at the first failure; what earlier steps set on the device stays.
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint32_t kTriggerByte = 17;

}  // namespace

uint32_t impl::ADC_FullStartRing(uint32_t DeviceIndex, uint8_t* pConfigBuf, uint32_t* pConfigBufSize,
                                 const char* CalFileName, double* pCounterRate, uint32_t RingBufferSize,
                                 uint32_t PacketsPerBuffer) {
  if (uint32_t code = PrepareDevice(DeviceIndex)) return code;
  const uint32_t configBytes = DeviceTable[DeviceIndex].ConfigBytes;
  if (configBytes == 0) return ERROR_BAD_TOKEN_TYPE;
  if (!pConfigBufSize) return ERROR_INVALID_PARAMETER;
  if (*pConfigBufSize < configBytes) {
    *pConfigBufSize = configBytes;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (!pConfigBuf) return ERROR_INVALID_PARAMETER;
  const bool bClocked = (pConfigBuf[kTriggerByte] & 0x01) != 0;
  if (bClocked && !pCounterRate) return ERROR_INVALID_PARAMETER;
  if (bClocked) {
    // Rate 0 programs the modes of counters 1 and 2 and loads nothing yet.
    double stopped = 0.0;
    if (uint32_t code = CTR_StartOutputFreq(DeviceIndex, 0, &stopped)) return code;
  }
  if (uint32_t code = ADC_SetConfig(DeviceIndex, pConfigBuf, pConfigBufSize)) return code;
  if (CalFileName) {
    uint32_t code = ADC_SetCal(DeviceIndex, CalFileName);
    if (code != 0 && code != ERROR_NOT_SUPPORTED) return code;  // a device without tables is fine
  }
  if (uint32_t code = ADC_BulkContinuousRingStart(DeviceIndex, RingBufferSize, PacketsPerBuffer)) return code;
  if (bClocked) CTR_StartOutputFreq(DeviceIndex, 0, pCounterRate);  // writes the achieved rate back
  return 0;
}

}  // namespace travix
