// The scan an ADC block describes, and the JSON side file that lets a data file of the
// acquisitions be read back correctly long after: channels, ranges, rate, start, versions.
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

struct TSpan {
  double Low, High;
};
// Range code bits 0-2 (the span of a range byte).
constexpr TSpan kSpans[8] = {{0, 10}, {-10, 10}, {0, 5}, {-5, 5}, {0, 2}, {-2, 2}, {0, 1}, {-1, 1}};

std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Every stretch of lost data: [{"first_sample", "samples_lost", "cause"}], a sample being a scan.
nlohmann::json Gaps(const std::vector<TGap>& gaps) {
  nlohmann::json list = nlohmann::json::array();
  for (const TGap& gap : gaps)
    list.push_back({{"first_sample", gap.FirstSample}, {"samples_lost", gap.SamplesLost}, {"cause", gap.Cause}});
  return list;
}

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

double TScanShape::Volts(uint32_t column, uint16_t counts) const {
  // A range byte serves a group of channels: 16 of them on a 256-channel multiplexer.
  uint32_t channel = Channel(column);
  const TSpan& span = kSpans[RangeCodes[(MuxChannels > 16 ? channel / 16 : channel) % 16] & 7];
  return span.Low + (span.High - span.Low) * counts / 65536.0;
}

bool WriteSideFile(const TSideFile& side) {
  const TScanShape& shape = side.Shape;
  nlohmann::json columns = nlohmann::json::array();
  for (uint32_t column = 0; column < shape.Samples(); ++column) {
    uint32_t channel = shape.Channel(column);
    const TSpan& span = kSpans[shape.RangeCodes[(shape.MuxChannels > 16 ? channel / 16 : channel) % 16] & 7];
    columns.push_back({{"channel", channel}, {"conversion", column % shape.Conversions},
                       {"range_low_volts", span.Low}, {"range_high_volts", span.High}});
  }
  nlohmann::json doc = {
      {"data_file", side.DataPath},
      {"format", side.Format},
      {"sample", "uint16 counts, little-endian in raw files; volts = low + (high - low) * counts / 65536"},
      {"columns", columns},
      {"scans_per_second", side.Rate > 0 ? nlohmann::json(side.Rate) : nlohmann::json()},
      {"start_time", side.StartTime.empty() ? UtcNow() : side.StartTime},
      {"library_version", VersionText()},
      {"gaps", Gaps(side.Gaps)},
  };
  if (!side.EndCause.empty()) doc["end_cause"] = side.EndCause;
  FILE* file = std::fopen((side.DataPath + ".json").c_str(), "wb");  // the same bytes on every system
  if (!file) return false;
  std::fprintf(file, "%s\n", doc.dump(2).c_str());
  return CloseFile(file);
}

}  // namespace travix::cli
