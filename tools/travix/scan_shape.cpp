// The scan an ADC configuration block describes: its channels, conversions and input ranges.
#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

struct TSpan {
  double Low, High;
};
// Range code bits 0-2 (the span of a range byte).
constexpr TSpan kSpans[8] = {{0, 10}, {-10, 10}, {0, 5}, {-5, 5}, {0, 2}, {-2, 2}, {0, 1}, {-1, 1}};

}  // namespace

TScanShape ReadScanShape(uint32_t device) {
  TScanShape shape;
  uint8_t block[32] = {};
  uint32_t size = sizeof(block);
  if (ADC_GetConfig(device, block, &size) != 0 || size < 20) return shape;
  for (uint32_t i = 0; i < 16; ++i) shape.RangeCodes[i] = block[i];
  uint32_t first = block[18] & 0x0F, last = block[18] >> 4;
  if (size > 20) {
    first |= uint32_t(block[20] & 0x0F) << 4;
    last |= block[20] & 0xF0;
    shape.MuxChannels = 256;
  }
  shape.First = first;
  shape.Width = last >= first ? last - first + 1 : shape.MuxChannels - first + last + 1;
  shape.Conversions = uint32_t(block[19]) + 1;
  return shape;
}

uint32_t TScanShape::Channel(uint32_t column) const { return (First + column / Conversions) % MuxChannels; }

void TScanShape::Range(uint32_t column, double& low, double& high) const {
  // A range byte serves a group of channels: 16 of them on a 256-channel multiplexer.
  uint32_t channel = Channel(column);
  const TSpan& span = kSpans[RangeCodes[(MuxChannels > 16 ? channel / 16 : channel) % 16] & 7];
  low = span.Low, high = span.High;
}

double TScanShape::Volts(uint32_t column, uint16_t counts) const {
  double low = 0, high = 0;
  Range(column, low, high);
  return low + (high - low) * counts / 65536.0;
}

}  // namespace travix::cli
