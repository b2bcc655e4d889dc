// What the two fast-scan families share: their checks, the block transfers through the
// configuration exports, and the get that acquires and converts one scan.
#pragma once

#include <cstdint>
#include <vector>

namespace travix {

// PrepareDevice, then the block-driven ADC with a block of at least 20 bytes (else 1349).
uint32_t PrepareFastScan(uint32_t& deviceIndex);

// Sizes `block` to the slot's ConfigBytes and reads the device's block into it.
uint32_t ReadFastBlock(uint32_t slot, std::vector<uint8_t>& block);
// Writes `block` with its own length as the capacity (122 when it is shorter than the block).
uint32_t WriteFastBlock(uint32_t slot, std::vector<uint8_t>& block);

// First sample of each channel's conversions that counts. Internal-trigger scans drop more of
// the first channel group's, which settle after the counter edge.
enum class TFastFamily { ffInternalTrigger, ffZrt };

// Acquires one scan as `config` describes it and fills volts[first .. last]. The
// internal-trigger family starts the scan with a rising edge of counter 2 of block 0.
// 1460 when the data did not all come within 1000 ms; 38 when the worker ended short.
uint32_t GetFastScan(uint32_t slot, const std::vector<uint8_t>& config, TFastFamily family, double* volts);
// A get export: the checks, 21 before the family's init, then GetFastScan with its configuration.
uint32_t GetFastScanExport(uint32_t deviceIndex, TFastFamily family, double* volts);

}  // namespace travix
