// travix info DEVICE: what a device is and what it can do.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "files/recording.h"
#include "travix/travix.h"

namespace travix::cli {

namespace {

struct TCount {
  const char* Name;  // the text's label
  const char* Key;   // the JSON key
  uint32_t Value;
};

// Both outputs take their rows from this table, so a row added here shows up in each. The text
// leaves out rows whose value is 0, while the JSON keeps them.
std::vector<TCount> Counts(const TTravixCapabilities& d) {
  return {
      {"digital I/O bytes", "dio_bytes", d.DIOBytes},      {"direction bits", "direction_bits", d.DIODirectionBits},
      {"tristate bits", "tristate_bits", d.DIOTristateBits}, {"counter blocks", "counter_blocks", d.CounterBlocks},
      {"ADC channels", "adc_channels", d.ADCMuxChannels},  {"ADC config bytes", "adc_config_bytes", d.ADCConfigBytes},
      {"immediate ADCs", "immediate_adcs", d.ImmediateADCs}, {"immediate DACs", "immediate_dacs", d.ImmediateDACs},
      {"flash sectors", "flash_sectors", d.FlashSectors},
  };
}

// Tests each table entry's bit and returns the names in table order. A bit without an entry is
// silently left out, so a new feature flag needs a row here to be seen.
std::vector<std::string> Features(const TTravixCapabilities& d) {
  struct {
    const char* Name;
    uint32_t Bit;
  } features[] = {
      {"ADC block", TRAVIX_FEATURE_ADC_BULK},       {"digital stream", TRAVIX_FEATURE_DIO_STREAM},
      {"SPI", TRAVIX_FEATURE_DIO_SPI},              {"DAC stream", TRAVIX_FEATURE_DAC_STREAM},
      {"DAC via digital stream", TRAVIX_FEATURE_DAC_DIO_STREAM},
      {"DAC board range", TRAVIX_FEATURE_DAC_BOARD_RANGE}, {"DAC calibration", TRAVIX_FEATURE_DAC_CHANNEL_CAL},
      {"gate selection", TRAVIX_FEATURE_GATE_SELECT}, {"debounce", TRAVIX_FEATURE_DIO_DEBOUNCE},
      {"custom clocks", TRAVIX_FEATURE_CUSTOM_CLOCKS}, {"FIFO clearing", TRAVIX_FEATURE_CLEAR_FIFO},
  };
  std::vector<std::string> names;
  for (const auto& feature : features)
    if (d.Features & feature.Bit) names.push_back(feature.Name);
  return names;
}

struct TInfo {
  uint32_t Slot = 0, PID = 0;
  std::string Name;
  // The result of reading the serial number travels with the data instead of ending the command,
  // so a device without one is still described. Serial means something only when this is 0.
  uint32_t SerialCode = 0;
  uint64_t Serial = 0;
};

void PrintText(const TInfo& info, const TTravixCapabilities& d) {
  std::printf("%-18s %u\n", "slot", info.Slot);
  std::printf("%-18s 0x%04X\n", "product ID", info.PID);
  std::printf("%-18s %s\n", "name", info.Name.empty() ? "-" : info.Name.c_str());
  if (info.SerialCode == 0)
    std::printf("%-18s %016llX\n", "serial number", static_cast<unsigned long long>(info.Serial));
  else
    std::printf("%-18s %s\n", "serial number", info.SerialCode == 50 ? "none" : ResultText(info.SerialCode).c_str());
  for (const TCount& row : Counts(d))
    if (row.Value) std::printf("%-18s %u\n", row.Name, row.Value);
  if (d.CounterClockHz > 0) std::printf("%-18s %.0f Hz\n", "counter clock", d.CounterClockHz);
  std::string list;
  // The separator goes in front of every name but the first, so the list has no trailing comma.
  for (const std::string& feature : Features(d)) list += (list.empty() ? "" : ", ") + feature;
  std::printf("%-18s %s\n", "features", list.empty() ? "-" : list.c_str());
}

// {"slot", "product_id", "name", "serial" (16 hex digits or null), "counts": {...},
//  "counter_clock_hz", "features": [...]}
void PrintJson(const TInfo& info, const TTravixCapabilities& d) {
  // 16 hex digits and the terminator take 17 of the 20 bytes.
  char serial[20];
  std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(info.Serial));
  nlohmann::json counts = nlohmann::json::object();
  for (const TCount& row : Counts(d)) counts[row.Key] = row.Value;
  // The serial number is written as a string because JSON readers that hold numbers as doubles are
  // exact only up to 53 bits. It becomes null when SerialCode reports a failure.
  nlohmann::json doc = {{"slot", info.Slot},     {"product_id", info.PID},
                        {"name", info.Name},     {"serial", info.SerialCode ? nlohmann::json() : nlohmann::json(serial)},
                        {"counts", counts},      {"counter_clock_hz", d.CounterClockHz},
                        {"features", Features(d)}};
  std::printf("%s\n", doc.dump(2).c_str());
}

// Collects everything first and prints last, so a failing query leaves only an error message and
// no partial description.
int Info(uint32_t index, bool bJson) {
  TInfo info;
  // Turns the index, which may be one of the "first" or "only" values, into a real slot number.
  // 0xFFFFFFFF marks failure, and the reason has to be fetched separately.
  info.Slot = ResolveDeviceIndex(index);
  if (info.Slot == 0xFFFFFFFF) return Fail("ResolveDeviceIndex", TRAVIX_GetLastError());
  uint32_t nameSize = 0;
  // The name is read in two calls: this one passes no buffer and learns the product ID and the
  // name's length, the next one fills a buffer of that size.
  uint32_t code = QueryDeviceInfo(info.Slot, &info.PID, &nameSize, nullptr, nullptr, nullptr);
  if (code) return Fail("QueryDeviceInfo", code);
  // One byte more than reported leaves room for a terminator: a length of 8 gives a buffer of 9.
  std::string name(nameSize + 1, '\0');
  nameSize = uint32_t(name.size());
  if ((code = QueryDeviceInfo(info.Slot, nullptr, &nameSize, name.data(), nullptr, nullptr)))
    return Fail("QueryDeviceInfo", code);
  // The reported size is capped at the buffer's. The next line then cuts the string at its first
  // zero byte, so the result is the same whether or not the size counted the terminator.
  info.Name = name.substr(0, nameSize < name.size() ? nameSize : name.size());
  info.Name.resize(std::strlen(info.Name.c_str()));
  info.SerialCode = GetDeviceSerialNumber(info.Slot, &info.Serial);
  TTravixCapabilities caps;
  if ((code = QueryCaps(info.Slot, caps))) return Fail("TRAVIX_QueryCapabilities", code);
  bJson ? PrintJson(info, caps) : PrintText(info, caps);
  return 0;
}

}  // namespace

void AddInfoCommands(CLI::App& app, TContext& ctx) {
  CLI::App* info = app.add_subcommand("info", "product, name, serial number, capabilities; or what a recording file holds");
  struct TOptions {
    std::string Device;
    bool bJson = false;
  };
  // Shared with the run callback, since parsing fills it after this function has returned.
  auto o = std::make_shared<TOptions>();
  AddDeviceOrFile(info, o->Device)->required();
  AddJson(info, o->bJson);
  OnRun(info, ctx, [o] {
    uint32_t device = 0;
    // The check made a device its index's number; anything else is a file it found.
    return ParseNumber(o->Device, device) ? Info(device, o->bJson) : PrintRecordingInfo(o->Device, o->bJson);
  });
}

}  // namespace travix::cli
