// travix plot DATAFILE: volts against time from an acquisition's data file and its side file.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "files/recording.h"

namespace travix::cli {

namespace {

constexpr size_t kMostPoints = 4000;  // a trace a screen wide; more only makes the file heavy

// Appends the counts scan by scan, so the value of column c in scan s is at s * columns + c.
// columns must not be 0, because it is a divisor at the end.
bool ReadCounts(const std::string& path, const std::string& format, size_t columns, std::vector<uint16_t>& counts) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  if (format == "raw") {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes make a count; the division drops an odd last byte.
    counts.resize(bytes.size() / 2);
    // Low byte first: 0x34 then 0x12 gives 0x1234. Without the uint8_t casts, a byte of 0x80 or
    // more could be sign-extended and spoil the upper half.
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  } else {
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      std::getline(fields, field, ',');  // the scan number
      for (size_t c = 0; c < columns && std::getline(fields, field, ','); ++c) counts.push_back(uint16_t(std::stoul(field)));
    }
  }
  // With 4 columns, 10 counts are cut to 10 / 4 * 4 = 8.
  counts.resize(counts.size() / columns * columns);  // whole scans only
  return true;
}

}  // namespace

int PlotDataFile(const std::string& dataPath, const std::string& plotPath) {
  // Only the text kind relies on the side file; other kinds are handed on whole.
  if (FileKindOf(dataPath) != TFileKind::Text) return PlotRecording(dataPath, plotPath);
  nlohmann::json side;
  try {
    std::ifstream in(dataPath + ".json");
    side = nlohmann::json::parse(in);
  } catch (const std::exception&) {
    return UsageError("plot: " + dataPath + ".json is missing or not a side file of travix");
  }
  const nlohmann::json& columns = side["columns"];
  std::vector<uint16_t> counts;
  // The empty test has to come before ReadCounts, which divides by the number of columns. A
  // missing "columns" key reads as null and fails the array test.
  if (!columns.is_array() || columns.empty() || !ReadCounts(dataPath, side.value("format", "csv"), columns.size(), counts))
    return UsageError("plot: cannot read " + dataPath);
  // A rate that is absent or not a number becomes 0, and the X axis then counts scans instead of
  // seconds.
  double rate = side["scans_per_second"].is_number() ? side["scans_per_second"].get<double>() : 0;
  // Fewer than 4000 scans give a step of 1 and are all drawn; 10000 give 10000 / 4000 + 1 = 3, so
  // 3334 points. Scans in between are skipped, not averaged, so a short spike can be absent from
  // the picture.
  size_t scans = counts.size() / columns.size(), step = scans / kMostPoints + 1;
  TPlot plot{.Title = dataPath, .XLabel = rate > 0 ? "time (s)" : "scan", .YLabel = "input (V)"};
  for (size_t c = 0; c < columns.size(); ++c) {
    const nlohmann::json& column = columns[c];
    double low = column.value("range_low_volts", 0.0), high = column.value("range_high_volts", 10.0);
    TSeries series{.Name = "ch" + std::to_string(column.value("channel", 0))};
    // Conversion 1 of channel 3 is labelled "ch3.1", while conversion 0 stays plain "ch3".
    if (column.value("conversion", 0) > 0) series.Name += "." + std::to_string(column.value("conversion", 0));
    for (size_t scan = 0; scan < scans; scan += step) {
      series.X.push_back(rate > 0 ? double(scan) / rate : double(scan));
      // A count is a fraction of 65536 across the range: with 0 to 10 V, 32768 is 5 V, and the
      // largest count, 65535, falls just short of the high end.
      series.Y.push_back(low + (high - low) * counts[scan * columns.size() + c] / 65536.0);
    }
    plot.Series.push_back(std::move(series));
  }
  return WriteSvgPlot(plotPath, plot) ? 0 : WriteError(plotPath);
}

void AddPlotCommands(CLI::App& app, TContext& ctx) {
  CLI::App* plot = app.add_subcommand("plot", "plots a data file of adc acquire or adc stream (.h5, .sr, CSV or raw; volts against time) as SVG");
  struct TOptions {
    std::string Data, Out;
  };
  auto o = std::make_shared<TOptions>();
  plot->add_option("DATAFILE", o->Data, "the data file: .h5, .sr, or CSV/raw with DATAFILE.json describing it")->required();
  plot->add_option("--out", o->Out, "the picture (default DATAFILE.svg)")->type_name("FILE.svg");
  OnRun(plot, ctx, [o] { return PlotDataFile(o->Data, o->Out.empty() ? o->Data + ".svg" : o->Out); });
}

}  // namespace travix::cli
