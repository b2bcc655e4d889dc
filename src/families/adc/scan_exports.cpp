// The scan exports: counts or volts of the block's channels, triggered or not, one channel in
// volts, and the start request.
#include <bit>
#include <vector>

#include "families/adc/acquisition_busy.h"
#include "families/adc/scan.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "api/impl.h"

namespace travix {

namespace {

using adc::TScan;

// A time-out of 0 or less is taken as 1 ms: a triggered scan always has one.
// The quiet NaN a channel outside the scan reads as, with this exact bit pattern.
constexpr uint64_t kUnscannedBits = 0xFFF8000000000000ull;

int32_t TriggerTimeout(int32_t timeoutMs) { return timeoutMs <= 0 ? 1 : timeoutMs; }

uint32_t CountsScan(uint32_t deviceIndex, uint16_t* counts, int32_t timeoutMs) {
  uint32_t code = adc::PrepareScan(deviceIndex, counts);
  if (code) return code;
  adc::TScanHold hold(deviceIndex);
  if (hold.Code()) return hold.Code();
  TScan scan;
  code = adc::RunScan(deviceIndex, timeoutMs, scan);
  if (code == 0) adc::ScanCounts(scan, counts);
  return code;
}

// Volts are filled also when a triggered scan's data came after its time-out.
uint32_t VoltsScan(uint32_t deviceIndex, double* volts, int32_t timeoutMs) {
  uint32_t code = adc::PrepareScan(deviceIndex, volts);
  if (code) return code;
  adc::TScanHold hold(deviceIndex);
  if (hold.Code()) return hold.Code();
  TScan scan;
  code = adc::RunScan(deviceIndex, timeoutMs, scan);
  if (code == 0 || code == ERROR_TIMEOUT) adc::ScanVolts(scan, DeviceTable[deviceIndex].RangeShift, volts);
  return code;
}

}  // namespace

uint32_t impl::ADC_GetScan(uint32_t DeviceIndex, uint16_t* pBuf) { return CountsScan(DeviceIndex, pBuf, 0); }

uint32_t impl::ADC_GetScanV(uint32_t DeviceIndex, double* pBuf) { return VoltsScan(DeviceIndex, pBuf, 0); }

uint32_t impl::ADC_GetTrigScan(uint32_t DeviceIndex, uint16_t* pBuf, int32_t TimeoutMS) {
  return CountsScan(DeviceIndex, pBuf, TriggerTimeout(TimeoutMS));
}

uint32_t impl::ADC_GetTrigScanV(uint32_t DeviceIndex, double* pBuf, int32_t TimeoutMS) {
  return VoltsScan(DeviceIndex, pBuf, TriggerTimeout(TimeoutMS));
}

uint32_t impl::ADC_GetChannelV(uint32_t DeviceIndex, uint32_t ChannelIndex, double* pBuf) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  uint32_t channels = slot.bADCBulk ? slot.ADCMUXChannels : slot.ImmADCs;
  if (channels == 0) return ERROR_BAD_TOKEN_TYPE;
  if (ChannelIndex >= channels) return ERROR_INVALID_INDEX;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  // Room for any channel a block can name, so a block set beyond the device's channels is safe.
  std::vector<double> volts(256, std::bit_cast<double>(kUnscannedBits));
  code = ADC_GetScanV(DeviceIndex, volts.data());
  if (code) return code;
  *pBuf = volts[ChannelIndex];
  return 0;
}

uint32_t impl::ADC_GetImmediate(uint32_t DeviceIndex, uint32_t Channel, uint16_t* pBuf) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bADCBulk) return ERROR_BAD_TOKEN_TYPE;
  if (adc::BulkAcquisitionHasBytesLeft(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  if (!pBuf) return ERROR_NOACCESS;
  *pBuf = 0;
  return VendorControlWrite(DeviceIndex, kAdcStartRequest, 0, uint16_t(Channel), 0, nullptr);
}

}  // namespace travix
