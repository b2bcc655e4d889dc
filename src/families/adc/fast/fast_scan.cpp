/*
 * Acquires one fast scan and turns its raw counts into volts. The configuration a family's init
 * stored in the slot fixes the scan's shape, which sets both the number of samples requested and
 * the layout the conversion walks. A get writes no configuration, so the device must still hold
 * that same block. The acquisition is started first, then triggered for the internal-trigger
 * family, waited for, polled for missing bytes and at last converted.
 */
#include "families/adc/fast/fast_scan.h"

#include <algorithm>
#include <memory>

#include "families/adc/adc_block.h"
#include "families/adc/bulk/bulk_acquire.h"
#include "families/adc/counts_to_volts.h"
#include "families/adc/fast/fast_config.h"
#include "core/device_table.h"
#include "api/impl.h"

namespace travix {

namespace {

constexpr uint32_t kScanWaitMs = 1000;

struct TScanShape {
  uint32_t First, Last, Channels, Oversample;
};

// The channel count includes both limits, so 2 to 5 gives 4. Backward limits wrap to a huge count,
// which GetFastScan rejects before using it.
TScanShape ShapeOf(const std::vector<uint8_t>& config) {
  adc::TChannelLimits limits = adc::ChannelLimitsOf(config.data(), uint32_t(config.size()));
  return {limits.First, limits.Last, uint32_t(limits.Last - limits.First + 1), config[adc::kOversampleByte]};
}

// Gives the counter's output a rising edge: mode 0 drives it low, mode 1 high.
void PulseCounter2(uint32_t slot) {
  impl::CTR_8254Mode(slot, 0, 2, 0);
  impl::CTR_8254Mode(slot, 0, 2, 1);
}

// With an oversample of 7, internal-trigger scans average samples 4 to 7 in group 0 and 1 to 7 in
// the other groups. The cap leaves at least the last sample, so an oversample of 3 keeps just
// sample 3 in group 0 and the divisor in Convert stays above 0.
uint32_t FirstSampleKept(TFastFamily family, uint32_t group, uint32_t oversample) {
  uint32_t first = family == TFastFamily::ffZrt ? 1 : group == 0 ? 4 : 1;
  return std::min(first, oversample);
}

void Convert(const TDeviceData& slot, const std::vector<uint8_t>& config, const TScanShape& shape,
             TFastFamily family, const uint16_t* samples, double* volts) {
  uint32_t perChannel = shape.Oversample + 1;
  for (uint32_t c = shape.First; c <= shape.Last; ++c) {
    // Samples are packed from the first scanned channel, while volts is indexed by channel number:
    // with limits 2 to 5 and an oversample of 3, channel 4 starts at sample 8 and lands in
    // volts[4].
    const uint16_t* own = samples + (c - shape.First) * perChannel;
    uint32_t group = c >> slot.RangeShift;
    uint32_t k0 = FirstSampleKept(family, group, shape.Oversample);
    uint32_t sum = 0;
    for (uint32_t k = k0; k <= shape.Oversample; ++k) sum += own[k];
    uint8_t range = adc::RangeByteOf(config.data(), uint32_t(config.size()), c, slot.RangeShift);
    volts[c] = adc::CountsToVolts(double(sum) / double(shape.Oversample - k0 + 1), range);
  }
}

}  // namespace

uint32_t PrepareFastScan(uint32_t& deviceIndex) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[deviceIndex];
  return slot.bADCBulk && slot.ConfigBytes >= kFastMinConfigBytes ? ERROR_SUCCESS : ERROR_BAD_TOKEN_TYPE;
}

uint32_t ReadFastBlock(uint32_t slot, std::vector<uint8_t>& block) {
  block.resize(DeviceTable[slot].ConfigBytes);
  uint32_t size = uint32_t(block.size());
  return impl::ADC_GetConfig(slot, block.data(), &size);
}

uint32_t WriteFastBlock(uint32_t slot, std::vector<uint8_t>& block) {
  uint32_t size = uint32_t(block.size());
  return impl::ADC_SetConfig(slot, block.data(), &size);
}

uint32_t GetFastScan(uint32_t slot, const std::vector<uint8_t>& config, TFastFamily family, double* volts) {
  if (!volts) return ERROR_INVALID_PARAMETER;
  TScanShape shape = ShapeOf(config);
  // Limits that run backwards describe no scan; the device would be asked for a wrapped count.
  if (shape.Last < shape.First) return ERROR_INVALID_DATA;
  // The worker shares the samples, so they outlive a get that stops waiting for it.
  auto samples = std::make_shared<std::vector<uint16_t>>(shape.Channels * (shape.Oversample + 1));
  uint32_t code = StartBulkAcquire(slot, uint32_t(samples->size() * 2), samples->data(), samples);
  if (code) return code;
  // The edge must follow the start of the acquisition, so that the conversions it sets off already
  // have a reader.
  if (family == TFastFamily::ffInternalTrigger) PulseCounter2(slot);
  if (!WaitBulkWorker(slot, kScanWaitMs)) return ERROR_TIMEOUT;
  uint32_t left = 0;
  code = impl::ADC_BulkPoll(slot, &left);
  if (code) return code;
  if (left) return ERROR_HANDLE_EOF;
  Convert(DeviceTable[slot], config, shape, family, samples->data(), volts);
  return ERROR_SUCCESS;
}

uint32_t GetFastScanExport(uint32_t deviceIndex, TFastFamily family, double* volts) {
  uint32_t code = PrepareFastScan(deviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[deviceIndex];
  const std::vector<uint8_t>& config =
      family == TFastFamily::ffInternalTrigger ? slot.FastITConfig : slot.ZRT_FastConfig;
  // Before any init there is no fast configuration to scan by.
  if (config.size() < kFastMinConfigBytes) return ERROR_NOT_READY;
  return GetFastScan(deviceIndex, config, family, volts);
}

}  // namespace travix
