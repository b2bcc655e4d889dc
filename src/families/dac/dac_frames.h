// Turning a frame of samples into the stream's 8192-byte blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travix::dac {

// Appends `count` samples to `pending` as little-endian words and moves every full 8192-byte
// block out of it into `blocks`, in order; `pending` keeps the rest. With channelsPerPoint > 0
// each word keeps its low 12 bits, the last of every channelsPerPoint words gets bit 13 and the
// frame's last word bit 14; with 0 the samples go unchanged.
void AppendFrame(std::string& pending, std::vector<std::string>& blocks, const uint16_t* samples, uint32_t count,
                 int32_t channelsPerPoint);

}  // namespace travix::dac
