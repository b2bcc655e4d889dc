// The ADC configuration block held by the device: its byte positions and the channel limits,
// for the configuration exports, the scans and the calibration.
#pragma once

#include <cstdint>

namespace travix::adc {

constexpr uint32_t kRangeBytes = 16;
constexpr uint32_t kCalModeByte = 16;
constexpr uint32_t kTriggerByte = 17;
constexpr uint32_t kLimitsByte = 18;
constexpr uint32_t kOversampleByte = 19;
constexpr uint32_t kLimitsExtByte = 20;  // 21-byte blocks only
constexpr uint32_t kMaxBlockBytes = 22;  // room the scans read the block into

struct TChannelLimits {
  uint8_t First;
  uint8_t Last;
};

inline TChannelLimits ChannelLimitsOf(const uint8_t* block, uint32_t blockBytes) {
  TChannelLimits limits{uint8_t(block[kLimitsByte] & 0x0F), uint8_t(block[kLimitsByte] >> 4)};
  if (blockBytes > 20) {
    limits.First |= uint8_t((block[kLimitsExtByte] & 0x0F) << 4);
    limits.Last |= uint8_t(block[kLimitsExtByte] & 0xF0);
  }
  return limits;
}

}  // namespace travix::adc
