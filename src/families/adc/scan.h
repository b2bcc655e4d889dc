// The polled scan routine behind the scan exports and the calibration's reference reading.
#pragma once

#include <cstdint>
#include <vector>

#include "families/adc/adc_block.h"
#include "protocol/adc_requests.h"

namespace travix::adc {

constexpr uint32_t kMaxScanSamples = 1024;
constexpr uint32_t kSamplePipe = 0x86;
// A device that keeps answering bulk reads with nothing would hold a reader for ever: after
// this many empty reads in a row the reading ends with 38.
constexpr uint32_t kMaxEmptyReads = 16;

struct TScan {
  std::vector<uint16_t> Samples;  // channel after channel, (os + 1) conversions each
  uint8_t First = 0;
  uint8_t Last = 0;
  uint8_t Block[kMaxBlockBytes] = {};  // the block as written (immediate path: as made up)
  uint32_t Oversample() const { return Block[kOversampleByte]; }
};

// PrepareDevice, analog inputs (1349) and the output pointer (87): what every scan export
// checks before it takes its TScanHold (4 while an acquisition owns the input).
uint32_t PrepareScan(uint32_t& deviceIndex, const void* output);

// Runs a scan on a prepared slot whose TScanHold the caller has; timeoutMs 0 for an
// untriggered scan, else the time-out after which the scan is started by request (then 1460
// when the data came only after that).
uint32_t RunScan(uint32_t slot, int32_t timeoutMs, TScan& scan);

// Nearest integer to sum / count, ties to even.
uint16_t RoundedAverage(uint32_t sum, uint32_t count);
// Per channel first to last: the average of its conversions after the first (the sample itself
// on the immediate path), into the caller's array indexed by channel number.
void ScanCounts(const TScan& scan, uint16_t* counts);
void ScanVolts(const TScan& scan, uint8_t rangeShift, double* volts);

}  // namespace travix::adc
