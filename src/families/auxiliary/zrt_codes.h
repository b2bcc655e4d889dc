// The synchronisation clock's codes: a rate as a whole fraction of 3000 Hz and three timing
// values in steps of 1/3 ms, each in one byte.
#pragma once

#include <cstdint>

namespace travix {

struct TSyncCodes {
  uint8_t RateCode = 0;  // 0: the clock is off
  uint8_t TCodes[3] = {};
  // The values the codes stand for, as written back to the caller.
  double Rate = 0.0;
  double T[3] = {};

  uint16_t Value() const { return uint16_t(RateCode | TCodes[0] << 8); }
  uint16_t Index() const { return uint16_t(TCodes[1] | TCodes[2] << 8); }
};

// A rate below 3000/255.5 Hz (or not a number) turns everything off; timing values below 0
// (or not a number) give code 0, values above 85 ms code 255.
TSyncCodes SyncCodesFor(double rate, double t1, double t2, double t3);

}  // namespace travix
