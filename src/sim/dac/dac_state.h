// The simulated firmware's own state for this family; a member of TSimDevice,
// guarded by its Mutex.
#pragma once

#include <array>
#include <cstdint>

namespace travix::sim {

constexpr uint32_t kMaxSimDacChannels = 16;
constexpr uint32_t kStreamDacChannels = 8;  // channels of a point on streaming-DAC products

struct TDacState {
  // What the product has, from the capability table on first use.
  bool bKnown = false;
  uint32_t Channels = 0;     // immediate DAC channels
  bool bStream = false;      // streaming DAC (requests 0xB0-0xB2, words on bulk 0x02)
  bool bDioStream = false;   // one DAC driven by the digital stream's samples
  bool bBoardRange = false;
  bool bChannelCal = false;  // 0xB3 values pass through the channel's flash table

  // What each channel outputs, little-endian (TRAVIX_SIM_AREA_DAC_OUT).
  std::array<uint8_t, 2 * kMaxSimDacChannels> Outputs{};

  uint32_t RangeCode = 0;                 // last board range code
  uint32_t RangeWrites = 0;               // 0xB7 OUT requests taken
  std::array<uint8_t, 2> RangeSetting{};  // 0xB7 IN answer of the digital-stream products

  // The output engine of the streaming DAC.
  uint16_t Divisor = 0;  // of the 12 MHz sample clock
  bool bClockRunning = false;
  bool bInterlock = false;
  std::array<uint16_t, kStreamDacChannels> Loaded{};   // the last complete point received
  std::array<uint16_t, kStreamDacChannels> Partial{};  // the point being received
  uint32_t PartialFill = 0;                            // its words so far
  uint64_t Words = 0, Points = 0, Frames = 0, StreamEnds = 0;
  int16_t HeldByte = -1;  // first byte of a word split across bulk writes

};

}  // namespace travix::sim
