/*
 * Runs one polled scan into a TScan and reduces its samples to one value per channel. Without the
 * block-driven ADC, RunScan needs a single control read; otherwise it reads the block, adjusts and
 * rewrites it, requests the samples, starts the conversions or arms the time-out, and drains the
 * pipe. Both paths leave limits, block and samples in the TScan for ScanCounts and ScanVolts,
 * where an oversample of 0 marks the immediate path.
 */
#include "families/adc/scan.h"

#include <memory>

#include "families/adc/acquisition_busy.h"
#include "families/adc/counts_to_volts.h"
#include "families/adc/timeout_trigger_thread.h"
#include "core/device_table.h"
#include "core/transport.h"
#include "api/impl.h"

namespace travix::adc {

namespace {

// RunScan comes here only with a nonzero ImmADCs; a count of 0 would wrap Last to 255.
uint32_t ImmediateScan(uint32_t slot, TScan& scan) {
  uint32_t channels = DeviceTable[slot].ImmADCs;
  scan.Samples.assign(channels, 0);
  uint32_t length = channels * 2;
  uint32_t code = VendorControlRead(slot, kAdcStartRequest, 0, 0, length, scan.Samples.data());
  scan.First = 0;
  scan.Last = uint8_t(channels - 1);
  for (uint32_t i = 0; i < kRangeBytes; ++i) scan.Block[i] = 2;
  scan.Block[kOversampleByte] = 0;
  return code;
}

// Trigger and oversample as a scan needs them; sizes the sample array.
void PrepareBlock(uint32_t blockBytes, int32_t timeoutMs, TScan& scan) {
  uint8_t& trigger = scan.Block[kTriggerByte];
  // An untriggered scan clears the two low bits and a triggered one keeps them: 0x03 becomes 0x04
  // or 0x07.
  trigger = timeoutMs ? uint8_t(trigger | 0x04) : uint8_t((trigger & 0xFC) | 0x04);
  TChannelLimits limits = ChannelLimitsOf(scan.Block, blockBytes);
  scan.First = limits.First;
  scan.Last = limits.Last;
  // First 0 and last 255 make 256 channels, which 8 bits count as 0.
  uint32_t n = uint8_t(limits.Last - limits.First + 1);
  if (n == 0) n = 256;
  uint32_t os = scan.Block[kOversampleByte];
  if (os == 0) os = 1;
  // Lowers the oversample until the scan fits: 16 channels at 255 would need 4096 samples, so it
  // becomes 1024 / 16 - 1 = 63. Even 256 channels still get 3, so it cannot fall to the 0 of the
  // immediate path.
  if (n * (os + 1) > kMaxScanSamples) os = kMaxScanSamples / n - 1;
  scan.Block[kOversampleByte] = uint8_t(os);
  scan.Samples.assign(n * (os + 1), 0);
}

uint32_t ReadSamples(uint32_t slot, TScan& scan) {
  auto* bytes = reinterpret_cast<uint8_t*>(scan.Samples.data());
  uint32_t total = uint32_t(scan.Samples.size() * 2);
  uint32_t received = 0, empty = 0;
  while (received < total) {
    uint32_t got = 0;
    uint32_t code = impl::KBX_GenericBulkIn(slot, kSamplePipe, bytes + received, total - received, &got);
    if (code) return code;
    if (got == 0 && ++empty >= kMaxEmptyReads) return ERROR_HANDLE_EOF;
    received += got;
  }
  return 0;
}

}  // namespace

uint32_t PrepareScan(uint32_t& deviceIndex, const void* output) {
  uint32_t code = PrepareDevice(deviceIndex);
  if (code) return code;
  const TDeviceData& slot = DeviceTable[deviceIndex];
  if (!slot.bADCBulk && slot.ImmADCs == 0) return ERROR_BAD_TOKEN_TYPE;
  return output ? 0 : ERROR_INVALID_PARAMETER;
}

uint32_t RunScan(uint32_t slot, int32_t timeoutMs, TScan& scan) {
  const TDeviceData& device = DeviceTable[slot];
  if (!device.bADCBulk) return device.ImmADCs ? ImmediateScan(slot, scan) : ERROR_BAD_TOKEN_TYPE;
  uint32_t size = kMaxBlockBytes;
  uint32_t code = impl::ADC_GetConfig(slot, scan.Block, &size);
  if (code) return code;
  PrepareBlock(device.ConfigBytes, timeoutMs, scan);
  code = impl::ADC_SetConfig(slot, scan.Block, &size);
  if (code) return code;
  uint32_t samples = uint32_t(scan.Samples.size());
  code = VendorControlWrite(slot, kAdcAcquireRequest, uint16_t(samples >> 16), uint16_t(samples),
                            sizeof kAdcAcquireData, kAdcAcquireData);
  if (code) return code;
  std::unique_ptr<TTimeoutTriggerThread> timeout;
  if (timeoutMs) {
    timeout = std::make_unique<TTimeoutTriggerThread>(int32_t(slot), timeoutMs);
    timeout->Start();
  } else {
    // This call zeroes the first sample, which does no harm because ReadSamples fills the array
    // only afterwards.
    impl::ADC_GetImmediate(slot, 0, &scan.Samples[0]);
  }
  code = ReadSamples(slot, scan);
  if (timeout) {
    // The thread has to be finished before bTimeout is read, or a start request it was just
    // sending could go unnoticed. The samples stay filled on a time-out, and the caller may still
    // convert them.
    timeout->Terminate();
    timeout->WaitFor();
    if (code == 0 && timeout->bTimeout) code = ERROR_TIMEOUT;
  }
  return code;
}

uint16_t RoundedAverage(uint32_t sum, uint32_t count) {
  uint32_t quotient = sum / count, twice = 2 * (sum % count);
  // Exact halves go to the even neighbour: 5 / 2 stays 2, while 7 / 2 becomes 4.
  if (twice > count || (twice == count && (quotient & 1))) ++quotient;
  return uint16_t(quotient);
}

void ScanCounts(const TScan& scan, uint16_t* counts) {
  uint32_t os = scan.Oversample();
  for (uint32_t c = scan.First; c <= scan.Last; ++c) {
    uint32_t i = c - scan.First;
    if (os == 0) {
      counts[c] = scan.Samples[i];
      continue;
    }
    uint32_t sum = 0;
    // Skips each channel's first conversion: with an oversample of 3, the third scanned channel
    // averages samples 9 to 11.
    for (uint32_t k = 1; k <= os; ++k) sum += scan.Samples[i * (os + 1) + k];
    counts[c] = RoundedAverage(sum, os);
  }
}

void ScanVolts(const TScan& scan, uint8_t rangeShift, double* volts) {
  uint32_t os = scan.Oversample();
  for (uint32_t c = scan.First; c <= scan.Last; ++c) {
    uint32_t i = c - scan.First;
    if (os == 0) {
      volts[c] = scan.Samples[i] * kImmediateVoltsPerCount;
      continue;
    }
    uint32_t sum = 0;
    for (uint32_t k = 1; k <= os; ++k) sum += scan.Samples[i * (os + 1) + k];
    // The average keeps its fraction here, unlike the rounded one in ScanCounts.
    volts[c] = CountsToVolts(double(sum) / os, RangeByteOf(scan.Block, kMaxBlockBytes, c, rangeShift));
  }
}

}  // namespace travix::adc
