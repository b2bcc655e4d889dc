// The divisor search of the output frequency. Products of divisors are unsigned 32-bit
// products, as the counters' pair forms them, before they become floating point.
#include <cmath>

#include "families/counter/counter.h"

namespace travix {

namespace {

// To the nearest integer, ties to even, whatever the floating-point environment says; false
// for a result outside the unsigned 32-bit range and for NaN.
bool RoundToUnsigned(double x, uint32_t& result) {
  if (!(x >= -0.5 && x < 4294967295.5)) return false;
  double whole = std::floor(x);
  double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  result = static_cast<uint32_t>(whole);
  return true;
}

double Achieved(double rootClock, uint32_t a, uint32_t b) { return rootClock / static_cast<double>(a * b); }

// The second divisor: from the square root of the ratio downwards.
bool SearchSecondDivisor(double rootClock, double frequency, double ratio, uint32_t& second) {
  uint32_t root = 0, first = 0;
  if (!RoundToUnsigned(std::sqrt(ratio), root) || !RoundToUnsigned(ratio / root, first)) return false;
  second = root;
  double bestError = std::fabs(frequency - Achieved(rootClock, first, root));
  for (uint32_t n = root; n >= 2; --n) {
    uint32_t t = 0;
    if (!RoundToUnsigned(ratio / n, t)) return false;
    if (t > kMaxCounterCount) break;
    double error = std::fabs(frequency - Achieved(rootClock, t, n));
    if (error == 0.0) {
      second = n;
      break;
    }
    if (error < bestError) {
      second = n;
      bestError = error;
    }
  }
  return true;
}

}  // namespace

bool FindCounterDivisors(double rootClock, double& frequency, uint32_t& a, uint32_t& b) {
  uint32_t first = 2, second = 2;  // a quarter of the clock is the fastest the pair makes
  if (!(4.0 * frequency >= rootClock)) {
    double ratio = rootClock / frequency;
    if (!SearchSecondDivisor(rootClock, frequency, ratio, second) || !RoundToUnsigned(ratio / second, first))
      return false;
  }
  a = first;
  b = second;
  frequency = Achieved(rootClock, first, second);
  return true;
}

bool FindCounterCounts(double rootClock, double& frequency, uint16_t& a, uint16_t& b) {
  double achieved = frequency;
  uint32_t first = 0, second = 0;
  if (!FindCounterDivisors(rootClock, achieved, first, second)) return false;
  if (first > kMaxCounterCount || second > kMaxCounterCount) {
    first = second = kMaxCounterCount;
    achieved = Achieved(rootClock, first, second);
  }
  a = static_cast<uint16_t>(first);
  b = static_cast<uint16_t>(second);
  frequency = achieved;
  return true;
}

}  // namespace travix
