#include "families/auxiliary/zrt_codes.h"

#include <cmath>

namespace travix {

namespace {

constexpr double kBaseRate = 3000.0;
constexpr double kSlowestRate = kBaseRate / 255.5;
constexpr double kThird = 0.3333333333333333;

// Rounds to the nearest, ties to even, and keeps the result within 0..255. A negative value
// would otherwise spill its sign bits into the neighbouring byte of the request field.
uint8_t ByteCode(double x) {
  if (!(x > 0.0)) return 0;  // negative, zero or not a number
  if (x >= 255.0) return 255;
  return uint8_t(std::nearbyint(x));
}

}  // namespace

TSyncCodes SyncCodesFor(double rate, double t1, double t2, double t3) {
  TSyncCodes sync;
  if (!(rate >= kSlowestRate)) return sync;  // too slow, or not a number
  sync.RateCode = rate >= kBaseRate ? 1 : ByteCode(kBaseRate / rate);
  sync.Rate = kBaseRate / sync.RateCode;
  const double t[3] = {t1, t2, t3};
  for (int i = 0; i < 3; ++i) {
    sync.TCodes[i] = ByteCode(t[i] * 3);
    sync.T[i] = sync.TCodes[i] * kThird;
  }
  return sync;
}

}  // namespace travix
