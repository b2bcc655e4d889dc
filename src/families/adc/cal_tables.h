// Calibration tables: 65536 corrected counts, entry n for raw count n; how they are computed
// and how one is loaded into the device.
#pragma once

#include <cstdint>
#include <vector>

namespace travix::adc {

constexpr uint32_t kCalEntries = 65536;
constexpr uint32_t kCalTableBytes = kCalEntries * 2;
// The reference target when the device holds none.
constexpr double kDefaultReferenceTarget = 65102.80704;

using TCalTable = std::vector<uint16_t>;

// The target of the reference reading: the device's word at 0x1DF2, or the default when that
// cannot be read or holds 0 or 0xFFFF.
double ReferenceTarget(uint32_t slot);

TCalTable IdentityTable();
// Entry n = (n - ground) / (reference - ground) × target, rounded ties to even and clamped to
// 0..65535; a bipolar pass maps it into the upper half: (x + 65536) / 2 before rounding.
TCalTable LinearTable(double ground, double reference, double target, bool bBipolarPass);

// Sends the table in blocks of 1024 entries on the bulk OUT pipe, each followed by its notice,
// advancing by what the device accepted in whole 256-entry pages; the first block is sent twice.
// A device that keeps accepting less than a page ends the load with 38.
uint32_t LoadTable(uint32_t slot, const TCalTable& table);

}  // namespace travix::adc
