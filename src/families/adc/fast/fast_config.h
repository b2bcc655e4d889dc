// The fast configurations the fast-scan init calls write, made from the block they saved.
#pragma once

#include <cstdint>
#include <vector>

namespace travix {

constexpr uint32_t kFastMinConfigBytes = 20;
constexpr uint32_t kFastITMaxChannels = 64;  // what the internal-trigger init scans at most

// Channels 0 to n - 1 in the channel-limits bytes (18, and 20 in 21-byte blocks); n >= 1.
void SetFastChannelCount(std::vector<uint8_t>& config, uint32_t n);
// Normal measurement, the counter output starting conversions, channels 0 to n - 1, and an
// oversample count of at least 3.
void MakeFastITConfig(const std::vector<uint8_t>& saved, uint32_t n, std::vector<uint8_t>& config);
// The application's channel limits kept; normal measurement, counter-started conversions and
// at least one oversample.
void MakeZrtFastConfig(const std::vector<uint8_t>& saved, std::vector<uint8_t>& config);

}  // namespace travix
