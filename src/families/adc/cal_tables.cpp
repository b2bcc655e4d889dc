/*
 * Turns a ground reading, a reference reading and a target into a table of corrected counts, and
 * sends a finished table to the device. A calibration run takes the target from ReferenceTarget,
 * gives it to LinearTable with the two readings and hands the result to LoadTable; IdentityTable
 * is the table that changes nothing. No state is kept between calls. LoadTable sends no
 * configuration block, so the caller first writes the block the table is meant to be loaded under.
 */
#include "families/adc/cal_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/transport.h"
#include "protocol/adc_requests.h"
#include "protocol/memory_requests.h"
#include "api/impl.h"

namespace travix::adc {

namespace {

static_assert(std::endian::native == std::endian::little, "tables travel as little-endian words, as they lie in memory");

constexpr uint32_t kTablePipe = 0x02;
constexpr uint32_t kBlockEntries = 1024;
constexpr uint32_t kPageMask = 0xFF00;
// Blocks of which the device takes less than a page do not advance; after this many in a row
// the device is taken to accept no more.
constexpr uint32_t kMaxStalledBlocks = 8;

uint16_t RoundAndClamp(double x) {
  double rounded = std::nearbyint(x);  // the default rounding mode: to nearest, ties to even
  return uint16_t(std::clamp(rounded, 0.0, 65535.0));
}

}  // namespace

double ReferenceTarget(uint32_t slot) {
  uint16_t word = 0;
  uint32_t length = sizeof word;
  if (VendorControlRead(slot, kEepromRequest, kReferenceTargetAddress, 0, length, &word) != 0 || length != 2 ||
      word == 0xFFFF)
    word = 0;
  return word ? double(word) : kDefaultReferenceTarget;
}

TCalTable IdentityTable() {
  TCalTable table(kCalEntries);
  for (uint32_t n = 0; n < kCalEntries; ++n) table[n] = uint16_t(n);
  return table;
}

TCalTable LinearTable(double ground, double reference, double target, bool bBipolarPass) {
  const double low = 0.0, span = target - low, d = reference - ground;
  TCalTable table(kCalEntries);
  for (uint32_t n = 0; n < kCalEntries; ++n) {
    // With ground 66 and reference 65087, entry 66 gives 0 and entry 65087 gives the target
    // itself; entries below 66 come out negative and clamp to 0. The two readings must differ,
    // since d divides.
    double x = low + (n - ground) / d * span;
    if (bBipolarPass) x = (x + 65536.0) * 0.5;
    table[n] = RoundAndClamp(x);
  }
  return table;
}

uint32_t LoadTable(uint32_t slot, const TCalTable& table) {
  uint32_t position = 0, stalled = 0;
  bool bFirst = true;
  while (position < kCalEntries) {
    uint32_t count = std::min(kCalEntries - position, kBlockEntries);
    uint32_t written = 0;
    uint32_t code = impl::KBX_GenericBulkOut(slot, kTablePipe, const_cast<uint16_t*>(table.data() + position),
                                             count * 2, &written);
    if (code) return code;
    impl::GenericVendorWrite(slot, kAdcCalNoticeRequest, uint16_t(position), uint16_t(count), 0, nullptr);
    // 2048 bytes taken advance 1024 entries, 1000 bytes only 256: the rest of a partly taken page
    // is sent again.
    uint32_t advance = (written / 2) & kPageMask;
    if (bFirst) {
      bFirst = false;  // the first block always goes twice
      continue;
    }
    if (advance == 0 && ++stalled >= kMaxStalledBlocks) return ERROR_HANDLE_EOF;
    if (advance) stalled = 0;
    position += advance;
  }
  return 0;
}

}  // namespace travix::adc
