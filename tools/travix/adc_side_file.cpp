// The JSON side file that lets a data file of the
// acquisitions be read back correctly long after: channels, ranges, rate, start, versions.
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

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

bool WriteSideFile(const TSideFile& side) {
  const TScanShape& shape = side.Shape;
  nlohmann::json columns = nlohmann::json::array();
  for (uint32_t column = 0; column < shape.Samples(); ++column) {
    double low = 0, high = 0;
    shape.Range(column, low, high);
    columns.push_back({{"channel", shape.Channel(column)}, {"conversion", column % shape.Conversions},
                       {"range_low_volts", low}, {"range_high_volts", high}});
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
