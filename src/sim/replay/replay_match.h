// Whether a request is the recorded one, and the texts a divergence is told in.
#pragma once

#include <string>

#include "sim/replay/replay_index.h"
#include "sim/transfer.h"

namespace travix::sim {

bool IsControl(const TTransfer& transfer);
uint8_t EndpointOf(const TTransfer& transfer);
bool Matches(const TReplayTransfer& recorded, const TTransfer& request);
// "control C0 A3 value 0000 index 0000 length 3", "bulk IN 0x86 65536 bytes", with " sending
// 4 bytes 01 02 03 04" for the data of an OUT transfer.
std::string Describe(const TReplayTransfer& recorded);
std::string Describe(const TTransfer& request);

}  // namespace travix::sim
