// ZRT fast scans: the application's channel limits kept; the device starts each scan as the
// trigger byte says, the library starts nothing.
#include "families/adc/fast/fast_config.h"
#include "families/adc/fast/fast_scan.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

uint32_t impl::ADC_ZRT_InitFastScanV(uint32_t DeviceIndex) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  code = ReadFastBlock(DeviceIndex, slot.ZRT_FastBakConfig);
  if (code) return code;
  MakeZrtFastConfig(slot.ZRT_FastBakConfig, slot.ZRT_FastConfig);
  code = WriteFastBlock(DeviceIndex, slot.ZRT_FastConfig);
  if (code) WriteFastBlock(DeviceIndex, slot.ZRT_FastBakConfig);  // best effort: the failure tells
  return code;
}

uint32_t impl::ADC_ZRT_GetFastScanV(uint32_t DeviceIndex, double* pData) {
  return GetFastScanExport(DeviceIndex, TFastFamily::ffZrt, pData);
}

uint32_t impl::ADC_ZRT_ResetFastScanV(uint32_t DeviceIndex) {
  uint32_t code = PrepareFastScan(DeviceIndex);
  if (code) return code;
  return WriteFastBlock(DeviceIndex, DeviceTable[DeviceIndex].ZRT_FastBakConfig);
}

}  // namespace travix
