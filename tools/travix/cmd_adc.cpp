// travix adc scan|range|calibrate: the analog inputs.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

// Scan sizes its buffers with this and indexes them by channel number. A channel limit from the
// configuration block is two nibbles, 255 at most, so it fits.
constexpr uint32_t kMaxChannels = 256;

// Both ends are inclusive: First equal to Last is one channel, and the loops below run to c <=
// Last.
struct TChannelSpan {
  uint32_t First = 0;
  uint32_t Last = 0;
};

// The channels the scan wrote: the block's limits, or the immediate channels.
bool ScannedChannels(uint32_t device, TChannelSpan& span) {
  uint32_t slot = ResolveDeviceIndex(device);
  if (slot >= TRAVIX_DEVICE_SLOT_COUNT) return false;
  TTravixCapabilities caps;
  if (QueryCaps(slot, caps) != 0) return false;
  if (!(caps.Features & TRAVIX_FEATURE_ADC_BULK)) {
    // With ImmediateADCs at 0 the subtraction yields no usable Last; the false returned next keeps
    // Scan from looping over it.
    span = {0, caps.ImmediateADCs - 1};
    return caps.ImmediateADCs > 0;
  }
  uint8_t block[22] = {};
  uint32_t size = sizeof block;
  if (ADC_GetConfig(device, block, &size) != 0) return false;
  // Byte 18 holds the low four bits of both limits, and byte 20 the high four when the device
  // reports more than 20 bytes. With byte 18 = 0x52 and byte 20 = 0x10, First is 2 and Last is 5 |
  // 0x10 = 21.
  span.First = block[18] & 0x0F;
  span.Last = block[18] >> 4;
  if (size > 20) {
    span.First |= (block[20] & 0x0F) << 4;
    span.Last |= block[20] & 0xF0;
  }
  return span.First <= span.Last;
}

// {"unit": "counts"|"volts", "channels": [c, ...], "values": [v, ...]}
void PrintScanJson(const TChannelSpan& span, bool bVolts, const std::vector<uint16_t>& counts,
                   const std::vector<double>& volts) {
  nlohmann::json channels = nlohmann::json::array(), values = nlohmann::json::array();
  for (uint32_t c = span.First; c <= span.Last; ++c) {
    channels.push_back(c);
    values.push_back(bVolts ? nlohmann::json(volts[c]) : nlohmann::json(counts[c]));
  }
  nlohmann::json doc = {{"unit", bVolts ? "volts" : "counts"}, {"channels", channels}, {"values", values}};
  std::printf("%s\n", doc.dump().c_str());
}

// Channel numbers become the X values, so a span that starts at 4 is drawn from 4, not from 0.
bool PlotScan(const std::string& path, const TChannelSpan& span, bool bVolts, const std::vector<uint16_t>& counts,
              const std::vector<double>& volts) {
  TPlot plot{.Title = "one scan", .XLabel = "channel", .YLabel = bVolts ? "input (V)" : "input (counts)", .bBars = true};
  TSeries series{.Name = bVolts ? "volts" : "counts"};
  for (uint32_t c = span.First; c <= span.Last; ++c) {
    series.X.push_back(c);
    series.Y.push_back(bVolts ? volts[c] : counts[c]);
  }
  plot.Series.push_back(series);
  return WriteSvgPlot(path, plot);
}

// Only the buffer that bVolts selects is filled; the other stays all zeros, so the same flag must
// go along to PlotScan and PrintScanJson.
int Scan(uint32_t device, bool bVolts, bool bJson, const std::string& plotPath) {
  std::vector<uint16_t> counts(kMaxChannels);
  std::vector<double> volts(kMaxChannels);
  uint32_t code = bVolts ? ADC_GetScanV(device, volts.data()) : ADC_GetScan(device, counts.data());
  if (code) return Fail(bVolts ? "ADC_GetScanV" : "ADC_GetScan", code);
  TChannelSpan span;
  // ScannedChannels gives no code of its own, so each of its failures is shown as 1349,
  // kCodeNoFeature in cli.h.
  if (!ScannedChannels(device, span)) return Fail("ADC_GetConfig", 1349);
  // The plot is written before anything is printed: if it fails, standard output stays empty.
  if (!plotPath.empty() && !PlotScan(plotPath, span, bVolts, counts, volts)) return WriteError(plotPath);
  if (bJson) return PrintScanJson(span, bVolts, counts, volts), 0;
  std::printf("channel  %s\n", bVolts ? "volts" : "counts");
  for (uint32_t c = span.First; c <= span.Last; ++c) {
    if (bVolts)
      std::printf("%-8u %.6f\n", c, volts[c]);
    else
      std::printf("%-8u %u\n", c, counts[c]);
  }
  return 0;
}

// The mask drops the mode bit and keeps the index inside the table. Byte 0x0A gives code 2, "0 to
// +5 V", and ShowRanges prints its bit 3 as mode bit 1.
const char* SpanOf(uint8_t code) {
  static const char* const kSpans[] = {"0 to +10 V", "-10 to +10 V", "0 to +5 V", "-5 to +5 V",
                                       "0 to +2 V",  "-2 to +2 V",   "0 to +1 V", "-1 to +1 V"};
  return kSpans[code & 7];
}

int ShowRanges(uint32_t device) {
  uint8_t block[22] = {};
  uint32_t size = sizeof block;
  uint32_t code = ADC_GetConfig(device, block, &size);
  if (code) return Fail("ADC_GetConfig", code);
  std::printf("range byte  code  span          mode bit\n");
  for (uint32_t i = 0; i < 16; ++i)
    std::printf("%-11u %-5u %-13s %u\n", i, block[i] & 7, SpanOf(block[i]), (block[i] >> 3) & 1);
  return 0;
}

// One object serves scan, range and calibrate. They can share it because a run chooses exactly one
// adc subcommand.
struct TAdcOptions {
  uint32_t Device = 0, Code = 0, ModeBit = 0;
  std::string Position, Source, Save, Plot;
  bool bVolts = false, bJson = false;
};

// adc range DEVICE [POSITION|all CODE [MODEBIT]]
int Range(const TAdcOptions& o, bool bSet) {
  if (!bSet) return ShowRanges(o.Device);
  uint32_t result = 0;
  if (o.Position == "all") {
    // The parser limits CODE to 0xFF, so the cast to a byte loses nothing.
    std::vector<uint8_t> codes(16, uint8_t(o.Code));
    result = ADC_RangeAll(o.Device, codes.data(), o.ModeBit);
    if (result) return Fail("ADC_RangeAll", result);
  } else {
    result = ADC_Range1(o.Device, std::stoul(o.Position), uint8_t(o.Code), o.ModeBit);
    if (result) return Fail("ADC_Range1", result);
  }
  // Reads the block back from the device, so the table shows what it now reports. If this read
  // fails, the command fails although the range was set.
  return ShowRanges(o.Device);
}

int Calibrate(const TAdcOptions& o) {
  // Without --save the library gets a null pointer, not an empty path.
  uint32_t code = ADC_SetCalAndSave(o.Device, o.Source.c_str(), o.Save.empty() ? nullptr : o.Save.c_str());
  if (code) return Fail("ADC_SetCalAndSave", code);
  std::printf("calibration loaded from %s", o.Source.c_str());
  if (!o.Save.empty()) std::printf(", saved to %s", o.Save.c_str());
  std::printf("\n");
  return 0;
}

const CLI::Validator kPosition = CLI::IsMember({"all"}) | CLI::Range(0u, 15u);

}  // namespace

void AddAdcCommands(CLI::App& app, TContext& ctx) {
  CLI::App* adc = app.add_subcommand("adc", "the analog inputs");
  adc->require_subcommand(1);
  // The options write into this object during parsing and the actions read it after this function
  // has returned; the lambdas' shared pointers keep it alive until then.
  auto o = std::make_shared<TAdcOptions>();

  CLI::App* scan = adc->add_subcommand("scan", "one scan of the block's channels, counts or volts");
  AddDevice(scan, o->Device)->required();
  scan->add_flag("--volts", o->bVolts, "volts instead of counts");
  AddJson(scan, o->bJson);
  AddPlot(scan, o->Plot);
  OnRun(scan, ctx, [o] { return Scan(o->Device, o->bVolts, o->bJson, o->Plot); });

  CLI::App* range = adc->add_subcommand("range", "shows the 16 range bytes, or sets one or all");
  AddDevice(range, o->Device)->required();
  range->add_option("POSITION", o->Position, "a range byte (0-15) or all")->check(kPosition);
  CLI::Option* code = range->add_option("CODE", o->Code, "the range code (0-7: the span)")->check(CLI::Range(0u, 0xFFu));
  range->add_option("MODEBIT", o->ModeBit, "the mode bit (0 or 1)")->check(CLI::Range(0u, 1u));
  // POSITION alone is refused, so Range never sets a code the user did not give. MODEBIT may be
  // left out and is then 0.
  range->get_option("POSITION")->needs(code);
  OnRun(range, ctx, [o, range] { return Range(*o, range->count("POSITION") > 0); });

  CLI::App* calibrate = adc->add_subcommand("calibrate", "loads calibration tables");
  AddDevice(calibrate, o->Device)->required();
  calibrate->add_option("SOURCE", o->Source, ":AUTO:, :NORM:, :1TO1:, :NONE: or a table file")->required();
  calibrate->add_option("--save", o->Save, "also writes the tables to FILE")->type_name("FILE");
  OnRun(calibrate, ctx, [o] { return Calibrate(*o); });

  // Both attach to the same adc command, so they count towards its one required subcommand, but
  // each keeps its options in an object of its own.
  AddAdcStreamCommand(*adc, ctx);
  AddAdcAcquireCommand(*adc, ctx);
}

}  // namespace travix::cli
