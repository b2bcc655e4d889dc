// The ADC firmware's requests: the configuration block, the acquire and start requests,
// immediate channels, the calibration query and the table block notices.
#include <algorithm>
#include <cstring>

#include "protocol/adc_requests.h"
#include "sim/adc/adc_engine.h"
#include "sim/firmware.h"

namespace travix::sim::firmware {

namespace {

bool HasBlock(const TSimDevice& device) { return AdcProfile(device).ConfigBytes > 0; }

// The tables a load fills: the calibration-mode byte picks the bipolar (bit 2) or unipolar one
// while it selects an internal source (bit 0); in normal measurement one table serves both.
void StoreTableEntries(TSimDevice& device, uint32_t first, const uint8_t* bytes, uint32_t entries) {
  uint16_t* tables = CalTables(device);
  uint8_t mode = device.Adc.ConfigBlock[16];
  bool bToBipolar = !(mode & 1) || (mode & 4);
  bool bToUnipolar = !(mode & 1) || !(mode & 4);
  for (uint32_t i = 0; i < entries && first + i < kCalEntries; ++i) {
    uint16_t entry = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (bToBipolar) tables[first + i] = entry;
    if (bToUnipolar) tables[kCalEntries + first + i] = entry;
  }
}

}  // namespace

uint32_t AdcConfigRead(TSimDevice& device, TControlRequest& request) {
  if (!HasBlock(device) || !request.bIn()) return ERROR_GEN_FAILURE;
  return Answer(request, device.Adc.ConfigBlock.data(), AdcProfile(device).ConfigBytes);
}

uint32_t AdcConfigWrite(TSimDevice& device, TControlRequest& request) {
  if (!HasBlock(device) || request.bIn()) return ERROR_GEN_FAILURE;
  std::memcpy(device.Adc.ConfigBlock.data(), request.Data, std::min(request.Length, AdcProfile(device).ConfigBytes));
  return 0;
}

uint32_t AdcAcquire(TSimDevice& device, TControlRequest& request) {
  // The continuous-acquisition forms and the digital stream's form belong to other firmware.
  if (request.bIn() || request.Length != sizeof kAdcAcquireData ||
      std::memcmp(request.Data, kAdcAcquireData, sizeof kAdcAcquireData) != 0 || !AdcProfile(device).bADCBulk)
    return kNotThisHandler;
  uint64_t samples = uint64_t{request.Setup.Value} << 16 | request.Setup.Index;
  BeginAcquisition(device, samples, device.Adc.SampleRateHz);
  return 0;
}

uint32_t AdcStart(TSimDevice& device, TControlRequest& request) {
  const TAdcProfile& profile = AdcProfile(device);
  if (!request.bIn()) {
    if (!profile.bADCBulk) return ERROR_GEN_FAILURE;
    StartAcquisition(device);
    return 0;
  }
  if (profile.ImmADCs == 0) return ERROR_GEN_FAILURE;
  uint8_t answer[2 * 16] = {};
  uint32_t channels = std::min<uint32_t>(profile.ImmADCs, 16);
  for (uint32_t channel = 0; channel < channels; ++channel) {
    // Immediate channels span 0 to 5 V (range code 2) and have no calibration table.
    uint16_t counts = InputCounts(device, channel, 2);
    answer[2 * channel] = uint8_t(counts);
    answer[2 * channel + 1] = uint8_t(counts >> 8);
  }
  return Answer(request, answer, 2 * channels);
}

uint32_t AdcCalQuery(TSimDevice& device, TControlRequest& request) {
  if (!AdcProfile(device).bADCBulk || !request.bIn()) return ERROR_GEN_FAILURE;
  return Answer(request, &kAdcCalSupported, 1);
}

uint32_t AdcCalNotice(TSimDevice& device, TControlRequest& request) {
  // A notice names a block of at least one entry; the digital stream's request names none.
  if (request.bIn() || request.Setup.Index == 0 || !AdcProfile(device).bADCBulk) return kNotThisHandler;
  TByteRing* received = device.PipeData(0x02);
  uint8_t bytes[2 * 1024];
  uint32_t first = request.Setup.Value;
  uint32_t entries = request.Setup.Index;
  while (entries > 0) {
    uint32_t size = uint32_t(received->Take(bytes, 2 * std::min<uint32_t>(entries, 1024)));
    if (size < 2) break;
    StoreTableEntries(device, first, bytes, size / 2);
    first += size / 2;
    entries -= std::min(entries, size / 2);
  }
  return 0;
}

}  // namespace travix::sim::firmware
