// Internal-trigger fast scans: channels 0 to n - 1, the device's fast-scan mode switched on
// for them, each scan started by a rising edge of counter 2's output.
#include <algorithm>

#include "families/adc/fast/fast_config.h"
#include "families/adc/fast/fast_scan.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "api/impl.h"

namespace travix {

namespace {

uint32_t SwitchFastScan(uint32_t slot, uint8_t on) {
  return VendorControlWrite(slot, kFastScanSwitchRequest, kFastScanSwitchValue, 0, 1, &on);
}

}  // namespace

uint32_t impl::ADC_InitFastITScanV(uint32_t DeviceIndex) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  code = ReadFastBlock(DeviceIndex, slot.FastITBakConfig);
  if (code) return code;
  MakeFastITConfig(slot.FastITBakConfig, std::min(slot.ADCMUXChannels.Get(), kFastITMaxChannels), slot.FastITConfig);
  code = WriteFastBlock(DeviceIndex, slot.FastITConfig);
  if (!code) code = SwitchFastScan(DeviceIndex, 1);
  if (code) WriteFastBlock(DeviceIndex, slot.FastITBakConfig);  // best effort: the failure tells
  return code;
}

uint32_t impl::ADC_SetFastITScanVChannels(uint32_t DeviceIndex, uint32_t NewChannelCount) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (slot.FastITConfig.size() < kFastMinConfigBytes) return ERROR_NOT_READY;
  // No channel at all would make the last channel 255.
  if (NewChannelCount == 0) return ERROR_INVALID_PARAMETER;
  SetFastChannelCount(slot.FastITConfig, std::min(NewChannelCount, slot.ADCMUXChannels.Get()));
  return WriteFastBlock(DeviceIndex, slot.FastITConfig);
}

uint32_t impl::ADC_GetFastITScanV(uint32_t DeviceIndex, double* pData) {
  return GetFastScanExport(DeviceIndex, TFastFamily::ffInternalTrigger, pData);
}

uint32_t impl::ADC_ResetFastITScanV(uint32_t DeviceIndex) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  code = WriteFastBlock(DeviceIndex, DeviceTable[DeviceIndex].FastITBakConfig);
  if (code) return code;
  return SwitchFastScan(DeviceIndex, 0);
}

uint32_t impl::ADC_GetITScanV(uint32_t DeviceIndex, double* pData) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  code = ADC_InitFastITScanV(DeviceIndex);
  if (code) return code;
  code = ADC_GetFastITScanV(DeviceIndex, pData);
  uint32_t reset = ADC_ResetFastITScanV(DeviceIndex);  // restores the block whatever the get did
  return code ? code : reset;
}

}  // namespace travix
