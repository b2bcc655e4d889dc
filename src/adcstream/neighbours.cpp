// Until the bulk-acquisition, counter and scan families are in the tree, their pieces that
// streaming needs are stood in for here, each behind the one function the rest of this family
// calls.
#include "adcstream/neighbours.h"

#include <cmath>

#include "exports/impl.h"

namespace travix {

namespace {

// std::round takes halves away from zero, so exact halves are redone through x / 2: 2.5 gives 2
// and 3.5 gives 4.
double RoundHalfEven(double x) {
  double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

}  // namespace

bool BulkAcquisitionBusy(const TDeviceData& slot) { return static_cast<bool>(slot.ADCWorker); }

uint32_t CounterMode(uint32_t slot, uint32_t counter, uint32_t mode) {
  // Counter 1 in mode 2 gives 0x40 | 0x04 | 0x30 = 0x74, sent in the high byte as 0x7400.
  const uint16_t controlWord = uint16_t(counter << 6 | mode << 1 | 0x30);
  return impl::GenericVendorWrite(slot, 0x21, uint16_t(controlWord << 8), 0, 0, nullptr);
}

bool FindStreamDivisors(double rootClock, double& rate, uint32_t& divisorA, uint32_t& divisorB) {
  if (4 * rate >= rootClock) {
    divisorA = divisorB = 2;
  } else {
    const double ratio = rootClock / rate;
    const double root = RoundHalfEven(std::sqrt(ratio));
    // Written as negated comparisons so that a NaN or infinite root, as from a negative or zero
    // rate, is refused too.
    if (!(root <= 65535.0) || !(RoundHalfEven(ratio / root) <= 65535.0)) return false;
    uint32_t best = uint32_t(root);
    double bestError = std::fabs(rate - rootClock / double(uint32_t(RoundHalfEven(ratio / best)) * best));
    // Searches down from the square root for the pair with the nearest rate. For a ratio of 15 it
    // starts at 4 x 4 = 16, then finds 3 x 5 with no error and stops.
    for (uint32_t n = best; n >= 2; --n) {
      double t = RoundHalfEven(ratio / n);
      // The partner only grows as n shrinks, so no smaller n can fit.
      if (t > 65535) break;
      double error = std::fabs(rate - rootClock / double(uint32_t(t) * n));
      if (error == 0) {
        best = n;
        break;
      }
      if (error < bestError) {
        best = n;
        bestError = error;
      }
    }
    divisorB = best;
    divisorA = uint32_t(RoundHalfEven(ratio / best));
  }
  if (divisorA > 0xFFFF || divisorB > 0xFFFF || divisorA == 0) return false;
  rate = rootClock / double(divisorA * divisorB);
  return true;
}

double CountsToVolts(double averageCounts, uint8_t rangeByte) {
  double v = averageCounts / 65536.0;
  // The shift comes before the gains: 49152 counts with range byte 1 go 0.75, 0.5, 1, then 5 V.
  if (rangeByte & 1) v = 2 * v - 1;
  if (!(rangeByte & 2)) v = 2 * v;
  if (!(rangeByte & 4)) v = 5 * v;
  return v;
}

}  // namespace travix
