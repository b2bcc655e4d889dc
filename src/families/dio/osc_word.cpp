#include "families/dio/osc_word.h"

#include <algorithm>
#include <cmath>

namespace travix {

namespace {

constexpr double kMaxFrequency = 40'000'000.0;
constexpr double kLowestFrequency = 1039.0;  // octave 0, code 0
constexpr double kOctaveFactor = 3.322;      // the firmware's log2(10); not the exact value
constexpr int kTopOctave = 15;
constexpr int kTopCode = 1023;

struct TSetting {
  int Oct;
  int Code;
};

double FrequencyOf(TSetting s) { return OscFrequency(uint32_t(s.Oct), uint32_t(s.Code)); }

TSetting Nearer(double f, TSetting low, TSetting high) {
  return std::fabs(f - FrequencyOf(low)) <= std::fabs(FrequencyOf(high) - f) ? low : high;
}

// The octave comes from a logarithm with an inexact factor, so near an octave's ends the rounded
// code can leave 0..1023; the setting is then the nearer of the two that meet at that end.
TSetting SettingFor(double f) {
  int oct = int(std::floor(std::log10(f / kLowestFrequency) * kOctaveFactor));
  if (oct < 0) return {0, 0};
  oct = std::min(oct, kTopOctave);
  int code = int(std::nearbyint(2048.0 - 2078.0 * std::ldexp(1.0, oct + 10) / f));
  if (code > kTopCode)
    return oct < kTopOctave ? Nearer(f, {oct, kTopCode}, {oct + 1, 0}) : TSetting{oct, kTopCode};
  if (code < 0) return oct > 0 ? Nearer(f, {oct - 1, kTopCode}, {oct, 0}) : TSetting{oct, 0};
  return {oct, code};
}

}  // namespace

double OscFrequency(uint32_t oct, uint32_t code) {
  return 2078.0 * std::ldexp(1.0, int(oct)) / (2.0 - code / 1024.0);
}

bool IsOscFrequency(double frequency) { return frequency >= 0.0; }

uint16_t FrequencyToOscWord(double& frequency) {
  if (!(frequency > 0.0)) return 0;  // 0 stops the clock; negative and NaN answer the same
  double f = std::min(frequency, kMaxFrequency);
  TSetting setting = SettingFor(f);
  frequency = FrequencyOf(setting);
  uint16_t word = uint16_t(setting.Oct << 12 | setting.Code << 2);
  return uint16_t(word << 8 | word >> 8);
}

}  // namespace travix
