// The counts-to-volts rule of the analog inputs, shared by the scans, the fast scans and the
// ring: one place, so every path turns the same counts into the same volts.
#pragma once

#include <cstdint>

namespace travix::adc {

// Devices read through immediate channels span 0 to 5 V: 5 / 65536 volts per count.
constexpr double kImmediateVoltsPerCount = 0.0000762939453125;

// An average of counts under a range byte: bit 0 bipolar, bit 1 halves the span, bit 2 divides
// it by five; the other bits play no part.
inline double CountsToVolts(double average, uint8_t rangeByte) {
  double v = average / 65536.0;
  if (rangeByte & 1) v = 2.0 * v - 1.0;
  if (!(rangeByte & 2)) v = 2.0 * v;
  if (!(rangeByte & 4)) v = 5.0 * v;
  return v;
}

// The range byte governing a channel: block byte (channel >> rangeShift); 0 past the block.
inline uint8_t RangeByteOf(const uint8_t* block, uint32_t blockSize, uint32_t channel, uint8_t rangeShift) {
  uint32_t position = channel >> rangeShift;
  return position < blockSize ? block[position] : 0;
}

}  // namespace travix::adc
